#pragma once
// The sound library, mapped only once a tone finds a place to sound: a run
// that never sounds, or one on a machine where no device can be, never
// loads it. The sound thread loads it, so the program does not wait for it.

#include <alsa/asoundlib.h>

namespace machine::host {

// The library's functions the speaker calls.
struct SoundLibrary {
  decltype(&snd_lib_error_set_handler) setErrorHandler;
  decltype(&snd_config_topdir) configDirectory;
  decltype(&snd_pcm_open) open;
  decltype(&snd_pcm_set_params) setParams;
  decltype(&snd_pcm_get_params) getParams;
  decltype(&snd_pcm_sw_params_malloc) swParamsMalloc;
  decltype(&snd_pcm_sw_params_free) swParamsFree;
  decltype(&snd_pcm_sw_params_current) swParamsCurrent;
  decltype(&snd_pcm_sw_params_set_start_threshold) swParamsSetStartThreshold;
  decltype(&snd_pcm_sw_params) swParams;
  decltype(&snd_pcm_nonblock) nonblock;
  decltype(&snd_pcm_writei) writei;
  decltype(&snd_pcm_recover) recover;
  decltype(&snd_pcm_delay) delay;
  decltype(&snd_pcm_rewindable) rewindable;
  decltype(&snd_pcm_rewind) rewind;
  decltype(&snd_pcm_close) close;
};

// Loads the library once, with its messages silenced (they would be printed
// over the program's screen); null when it is not installed.
const SoundLibrary* loadSoundLibrary();

}  // namespace machine::host
