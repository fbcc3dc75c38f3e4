"""The real program keeps the PC's timeline: a break lands on the line the
PC saw it at (line m + 3 for a key between t0 + m and t0 + m + 1 units, the
file holding m + 2 lines), also when the terminal's reader lags behind;
after Ctrl+S the speaker sounds the two tones already queued and falls
silent; and, captured through ALSA's file plugin, the speaker sounds the
PC's tones and no other: one a line however slow the disk, every one up to
the end, the help's pitch from each line's first tone; its thread rests
once the sound has ended."""

import os
import random
import re
import select
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (LEAVE_ALTERNATE, SOUND_UNIT_S, TICK_S, TRAP_WAIT_S, Session, base_environment,  # noqa: E402
                     binary_from_arguments, captured_samples, check, expect_clean_end, run_lines_s,
                     send_tones_to_file)
from scenarios import run_scenarios, scenario, scratch_directory  # noqa: E402
from screen_texts import ENCRYPTED, HIT_ANY_KEY, RETRY  # noqa: E402

binary = binary_from_arguments()
# The texts as they are sent, for the sessions that keep no screen.
SENT_DONE, SENT_HIT_ANY_KEY, SENT_RETRY = (re.compile(re.escape(text.encode())) for text in (ENCRYPTED, HIT_ANY_KEY, RETRY))
LINE = b"line"
LINES = 3000
FRAME_S = 1 / 60
COUNT = re.compile(r"Reading A\s+\.TXT :\s+([\d,]+) bytes")
RATE_HZ = 48000
LOUD = 4096  # half the wave's amplitude: every sample of a tone is beyond it


def shown_line(session):
    match = COUNT.search(session.screen.display[0])
    return int(match.group(1).replace(",", "")) // len(LINE) if match else 0


@scenario
def a_break_lands_on_the_line_the_pc_saw_it():
    for _ in range(5):
        directory = scratch_directory({"A.TXT": (LINE + b"\r\n") * LINES})
        with Session(binary, ["E", "A.TXT", "1"], directory=directory) as session:
            exec_s = session.exec_time()
            key_s = time.monotonic() + random.uniform(0.3, 1.2)
            last_frame = (0.0, 0)  # (when, line shown) of the last frame before the key
            while (left := key_s - time.monotonic()) > 0:
                if select.select([session.master], [], [], left)[0]:
                    session._read_output()
                    last_frame = (time.monotonic(), shown_line(session))
            session.send(b"\x03")
            session.wait_for_text(HIT_ANY_KEY)
            shown = shown_line(session)
            written = open(os.path.join(directory, "A.ZEC"), "rb").read().count(b"\r\n")
            check(written == shown - 1, "line %d shows, %d lines written" % (shown, written))
            # Line j shows at most a frame after line j - 1's request, t0 + (j - 3) units,
            # and t0 comes after the exec: the key's line m + 3 lies between.
            frame_s, frame_line = last_frame
            least = frame_line + int((key_s - frame_s) / SOUND_UNIT_S) - 1
            most = min(frame_line + int((key_s - frame_s + FRAME_S) / SOUND_UNIT_S) + 1,
                       int((key_s - exec_s) / SOUND_UNIT_S) + 4)
            check(least <= shown <= most, "a break at %.1f ms shows line %d, not within %d..%d" % (
                1000 * (key_s - exec_s), shown, least, most))
            print("a break %.1f ms after the exec: line %d shows (%d..%d), %d written" % (
                1000 * (key_s - exec_s), shown, least, most, written))
            session.wait_for_key_wait()
            session.send(b"x")
            expect_clean_end(session, "break")
        shutil.rmtree(directory)


@scenario
def a_break_keeps_the_frames_a_slow_reader_has_not_taken_yet():
    # Some 4 KB of frames fill the reader's side of the terminal; what comes
    # after waits in the terminal itself, which a signal key flushes unless
    # told not to. The frames lost so, the screen would keep an old count.
    lag_s = 4.0  # about 2,300 lines, 6 KB of frames
    lines = int(2 * lag_s / SOUND_UNIT_S)
    directory = scratch_directory({"A.TXT": (LINE + b"\r\n") * lines})
    with Session(binary, ["E", "A.TXT", "1"], directory=directory) as session:
        session.wait_for_text("Writing A")
        time.sleep(lag_s)  # nothing read meanwhile
        session.send(b"\x03")
        session.wait_for_text(HIT_ANY_KEY)
        shown = shown_line(session)
        written = open(os.path.join(directory, "A.ZEC"), "rb").read().count(b"\r\n")
        check(written == shown - 1, "after a lag: line %d shows, %d lines written" % (shown, written))
        session.wait_for_key_wait()
        session.send(b"x")
        expect_clean_end(session, "break after a lag")
    shutil.rmtree(directory)


def sound_home():
    """A HOME whose tones go into a file; returns it and the file."""
    home = tempfile.mkdtemp(prefix="encrypt-e2e-home-")
    raw = os.path.join(home, "tone.raw")
    send_tones_to_file(home, raw)
    return home, raw


SAMPLES_PER_UNIT = RATE_HZ * SOUND_UNIT_S
SLOW_WRITES = os.path.join(os.path.dirname(binary), "libslow_writes.so")


@scenario
def the_speaker_sounds_one_tone_a_line_however_slow_the_disk_and_all_of_them_by_the_end():
    # The key comes 20 ms into the closing wait, when the PC has sounded every tone.
    lines = 500
    for stall_ms in (0, 20, 40):
        directory = scratch_directory({"A.TXT": (LINE + b"\r\n") * lines})
        home, raw = sound_home()
        environment = base_environment(HOME=home)
        if stall_ms:
            environment.update(LD_PRELOAD=SLOW_WRITES, ENCRYPT_SLOW_WRITE_MS=str(stall_ms),
                               ASAN_OPTIONS="verify_asan_link_order=0")
        with Session(binary, ["E", "A.TXT", "1"], directory=directory, environment=environment,
                     keep_screen=False) as session:
            session.wait_for_output(SENT_DONE, duration_s=run_lines_s(lines) + 0.2)
            session.wait_for_key_wait()
            session.pump(0.02)
            session.send(b"x")
            expect_clean_end(session, "a run, writes %d ms slow" % stall_ms)
        units = sum(1 for v in captured_samples(raw) if v != 0) / SAMPLES_PER_UNIT
        check(abs(units - lines) <= 0.5, "writes %d ms slow: %.1f units of tones heard for %d lines" % (
            stall_ms, units, lines))
        print("writes %d ms slow: %.2f units heard for %d lines" % (stall_ms, units, lines))
        shutil.rmtree(directory)
        shutil.rmtree(home)


def sound_thread_wakes(pid):
    """How often the thread called "sound" has gone to sleep and been woken."""
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
            if comm.read().strip() != "sound":
                continue
        with open("/proc/%d/task/%s/status" % (pid, task)) as status:
            return next(int(line.split()[1]) for line in status if line.startswith("voluntary_ctxt_switches:"))
    return None


@scenario
def the_speaker_rests_while_the_program_waits():
    # Once the last tone has played, the sound thread wakes to end the stream
    # and, a quarter second on, to let the device go; then not again while the
    # closing wait lasts.
    directory = scratch_directory({"A.TXT": (LINE + b"\r\n") * 200})
    home, _ = sound_home()
    with Session(binary, ["E", "A.TXT", "1"], directory=directory, environment=base_environment(HOME=home),
                 keep_screen=False) as session:
        session.wait_for_output(re.compile(rb"ZeltoENcrypted"), duration_s=run_lines_s(200) + 0.2)
        session.wait_for_key_wait()
        session.pump(0.5)
        before = sound_thread_wakes(session.pid)
        session.pump(1.0)
        after = sound_thread_wakes(session.pid)
        session.send(b"x")
        expect_clean_end(session, "a run and its closing wait")
    check(before is not None, "no sound thread in a run with a device")
    check(after == before, "the sound thread woke %d times in a second of the closing wait" % (after - before))
    shutil.rmtree(directory)
    shutil.rmtree(home)


def sign_changes(samples):
    signs = [v > 0 for v in samples if v != 0]
    return sum(1 for a, b in zip(signs, signs[1:]) if a != b)


@scenario
def the_help_sounds_each_lines_pitch_from_its_first_tone():
    # The tones of a line rise from (line + 1) x 100 Hz; the last line's end is
    # 6,800 Hz higher. Tones 2 and 3 of each line of the first pass are looked
    # at one by one, in the stretches of sound the capture holds (a stall of the
    # program is a silence, and costs no tone).
    home, raw = sound_home()
    with Session(binary, [], environment=base_environment(HOME=home), keep_screen=False) as session:
        session.wait_for_output(re.compile(rb"."), timeout=5)
        session.pump(1564 * SOUND_UNIT_S + 0.3)
        session.send(b"\x03")
        session.wait_for_output(SENT_HIT_ANY_KEY)
        session.wait_for_key_wait()
        session.send(b"x")
        expect_clean_end(session, "help stopped in its second pass")
    samples = captured_samples(raw)
    nonzero = [i for i, v in enumerate(samples) if v != 0]
    stretches, begin = [], nonzero[0]
    for a, b in zip(nonzero, nonzero[1:] + [None]):
        if b is None or b - a > 20:  # a silence longer than any transition of the wave
            stretches.append((begin, a + 1))
            begin = b
    tone = 0
    wrong = []
    for begin, end in stretches:
        count = round((end - begin) / SAMPLES_PER_UNIT)
        for k in range(count):
            line, position = tone // 68 + 1, tone % 68 + 1
            if tone < 1564 and position in (2, 3):
                window = samples[round(begin + k * SAMPLES_PER_UNIT):round(begin + (k + 1) * SAMPLES_PER_UNIT)]
                highest_hz = (line + position + 10) * 100  # the tone's pitch and some room for the unit's edges
                if sign_changes(window) > 2 * highest_hz * SOUND_UNIT_S + 2:
                    wrong.append((tone + 1, sign_changes(window)))
            tone += 1
    check(tone >= 1564, "only %d tones heard in the help's first pass" % tone)
    check(not wrong, "tones too high at the start of a line (tone, sign changes): %r" % wrong)
    print("help: %d tones heard, the 46 at the lines' starts in their pitch" % tone)
    shutil.rmtree(home)


@scenario
def the_five_second_wait_ends_at_its_tick():
    # The wait ends at a clock tick of the monotonic clock, 91 after the one it
    # began in; the screen given back comes within the end's own milliseconds.
    # Three waits run at once: on a loaded machine one may be woken late, but a
    # wait that overshoots its deadline overshoots in all three.
    directory = scratch_directory({})
    sessions = [Session(binary, ["E", "NONE.TXT", "1"], directory=directory, keep_screen=False) for _ in range(3)]
    shown_s = [session.wait_for_output(SENT_RETRY) for session in sessions]
    ended_s = [session.wait_for_output(LEAVE_ALTERNATE, duration_s=TRAP_WAIT_S) for session in sessions]
    for session in sessions:
        expect_clean_end(session, "the trap's wait")
        session.close()
    after_tick_ms = [1000 * (round(end * 1e9) * 1193180 // 10**9 % 65536) / 1193180 for end in ended_s]
    ticks = [int(end / TICK_S) - int(shown / TICK_S) for shown, end in zip(shown_s, ended_s)]
    check(all(count in (90, 91) for count in ticks), "the waits took %r ticks" % ticks)
    check(min(after_tick_ms) < 3, "the waits ended %s ms after their ticks" % ", ".join("%.2f" % ms for ms in after_tick_ms))
    print("the trap's wait: %r ticks, ended %s ms after the tick" % (ticks, ", ".join("%.2f" % ms for ms in after_tick_ms)))
    shutil.rmtree(directory)


def loud_gaps(samples, least_s):
    """The stretches without a tone longer than `least_s` between the first and last tone, as (end of the
    tone before, start of the tone after) in samples."""
    loud = [i for i, v in enumerate(samples) if abs(v) > LOUD]
    return [(a, b) for a, b in zip(loud, loud[1:]) if b - a > least_s * RATE_HZ]


@scenario
def after_a_pause_the_speaker_sounds_the_queued_tones_alone():
    # The line shown stays while the program is paused; the tones of the lines
    # before it were requested, and they alone sound before the pause's silence
    # (the speaker writes what it is handed, so the capture holds no silence for
    # the time the device had nothing to play). After the key every other line's
    # tone sounds.
    lines = 1500
    directory = scratch_directory({"A.TXT": (LINE + b"\r\n") * lines})
    home, raw = sound_home()
    with Session(binary, ["E", "A.TXT", "1"], directory=directory, environment=base_environment(HOME=home)) as session:
        session.wait_for_output(re.compile(rb"Writing A"))
        session.pump(0.4)
        session.send(b"\x13")
        session.pump(0.15)
        shown = shown_line(session)
        session.send(b"a")
        session.wait_for_output(SENT_DONE, duration_s=run_lines_s(lines))
        session.pump(0.2)
        session.send(b"x")
        expect_clean_end(session, "paused run")
    samples = captured_samples(raw)
    gaps = loud_gaps(samples, 0.01)
    check(len(gaps) == 1, "the pause should be the one gap in the tones: %r" % gaps)
    before = sum(1 for v in samples[:gaps[0][0] + 1] if v != 0) / SAMPLES_PER_UNIT
    heard = sum(1 for v in samples if v != 0) / SAMPLES_PER_UNIT
    check(abs(before - (shown - 1)) <= 0.5, "line %d showed through the pause, %.2f units sounded before it" % (
        shown, before))
    check(abs(heard - lines) <= 0.5, "%.2f units heard for %d lines" % (heard, lines))
    print("paused at line %d: %.2f units before the pause, %.2f in all" % (shown, before, heard))
    shutil.rmtree(directory)
    shutil.rmtree(home)


run_scenarios()
