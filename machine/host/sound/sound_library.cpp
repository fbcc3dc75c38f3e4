/*
 * Binds the ALSA functions at run time, so the program starts without the library installed. The
 * first call opens it, looks up each function by name into one static table and silences its
 * messages; later calls return that same table, or null.
 */
#include "machine/host/sound/sound_library.h"

#include <dlfcn.h>

#include <mutex>

namespace machine::host {

namespace {

// A null handler would restore ALSA's default, which prints to stderr, so an empty function is
// needed.
void ignoreLibraryMessage(const char*, int, const char*, int, const char*, ...) {}

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  // The cast takes its type from the field, so the compiler cannot notice a name paired with the
  // wrong field.
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

bool resolveAll(void* library, SoundLibrary& sound) {
  // Stops at the first missing symbol, leaving later fields null.
  return resolve(library, "snd_lib_error_set_handler", sound.setErrorHandler) &&
         resolve(library, "snd_config_topdir", sound.configDirectory) && resolve(library, "snd_pcm_open", sound.open) &&
         resolve(library, "snd_pcm_set_params", sound.setParams) &&
         resolve(library, "snd_pcm_get_params", sound.getParams) &&
         resolve(library, "snd_pcm_sw_params_malloc", sound.swParamsMalloc) &&
         resolve(library, "snd_pcm_sw_params_free", sound.swParamsFree) &&
         resolve(library, "snd_pcm_sw_params_current", sound.swParamsCurrent) &&
         resolve(library, "snd_pcm_sw_params_set_start_threshold", sound.swParamsSetStartThreshold) &&
         resolve(library, "snd_pcm_sw_params", sound.swParams) &&
         resolve(library, "snd_pcm_nonblock", sound.nonblock) && resolve(library, "snd_pcm_writei", sound.writei) &&
         resolve(library, "snd_pcm_recover", sound.recover) && resolve(library, "snd_pcm_delay", sound.delay) &&
         resolve(library, "snd_pcm_rewindable", sound.rewindable) && resolve(library, "snd_pcm_rewind", sound.rewind) &&
         resolve(library, "snd_pcm_close", sound.close);
}

}  // namespace

const SoundLibrary* loadSoundLibrary() {
  static std::once_flag loaded;
  static SoundLibrary sound{};
  static bool usable = false;
  std::call_once(loaded, [] {
    // The name of the library's ABI, as the package that ships it names its file.
    void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    // A failure is final: call_once does not run this again.
    if (!library || !resolveAll(library, sound)) return;  // kept loaded for the process's life
    sound.setErrorHandler(ignoreLibraryMessage);
    usable = true;
  });
  // Needs no lock, since call_once returns only after the loading has finished.
  return usable ? &sound : nullptr;
}

}  // namespace machine::host
