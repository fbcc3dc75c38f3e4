#include "machine/host/terminal/tty_input.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

namespace machine::host {

namespace {

constexpr std::size_t readBytes = 4096;
// The terminal is read when a sleep found it readable. A program that never
// sleeps (one that cannot keep pace) still reads it this often.
constexpr std::int64_t unwatchedReadNs = 16'000'000;

timespec durationFromNs(std::int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

TtyInput::TtyInput(Tty& tty, Clock& clock, HostSignals& signals, bool utf8Keys)
    : tty_(tty), clock_(clock), signals_(signals), decoder_(utf8Keys) {}

// Takes what has arrived: signals, the bytes waiting on the terminal, and an
// unfinished sequence whose time is up.
void TtyInput::gather() {
  signals_.service();
  const std::int64_t nowNs = clock_.nowNs();
  if (events_.empty() && readsKeys() && (bytesWaiting_ || nowNs - watchedAtNs_ >= unwatchedReadNs)) {
    std::array<char, readBytes> bytes;
    const std::size_t got = tty_.read(bytes.data(), bytes.size());
    bytesWaiting_ = got == bytes.size();  // a full read may have left more
    watchedAtNs_ = nowNs;
    decoder_.feed(std::string_view(bytes.data(), got), nowNs, decoded_);
  }
  decoder_.expire(nowNs, decoded_);
  for (const KeyEvent& key : decoded_) events_.push_back(InputEvent{EventKind::key, key, nowNs});
  decoded_.clear();
  queueStopRequest();
}

// A stop signal, or the terminal gone with nobody left to answer, unless the
// program was started to outlive its terminal (SIGHUP ignored, as by nohup):
// then only the keyboard and the screen end.
void TtyInput::queueStopRequest() {
  const bool terminalGone = tty_.isOpen() && tty_.hungUp() && !HostSignals::hangUpIgnoredAtStart();
  if (stopQueued_ || !(HostSignals::stopAsked() || terminalGone)) return;
  stopQueued_ = true;
  events_.push_back(InputEvent{EventKind::stopRequest, {}, clock_.nowNs()});
}

std::optional<InputEvent> TtyInput::poll() {
  gather();
  if (events_.empty()) return std::nullopt;
  const InputEvent event = events_.front();
  events_.pop_front();
  return event;
}

bool TtyInput::stopPending() {
  signals_.service();
  queueStopRequest();
  return std::any_of(events_.begin(), events_.end(),
                     [](const InputEvent& event) { return event.kind == EventKind::stopRequest; });
}

void TtyInput::waitForEvent(std::int64_t deadlineNs) {
  if (beforeSleep_) beforeSleep_();
  for (;;) {
    gather();
    if (!events_.empty()) return;
    const std::int64_t nowNs = clock_.nowNs();
    if (deadlineNs >= 0 && nowNs >= deadlineNs) return;

    std::int64_t wakeNs = deadlineNs;
    for (const std::int64_t dueNs : {decoder_.pendingDeadlineNs(), frameService_ ? frameService_() : -1})
      if (dueNs >= 0 && (wakeNs < 0 || dueNs < wakeNs)) wakeNs = dueNs;
    const timespec timeout = durationFromNs(std::max<std::int64_t>(0, wakeNs - nowNs));

    // A long sleep ends at its deadline through the timer; the timeout, as long, stays for those who look.
    const int timerFd = wakeNs >= 0 && wakeNs - nowNs > DeadlineTimer::longSleepNs ? deadline_.armAt(wakeNs) : -1;
    std::array<pollfd, 3> watched = {pollfd{signals_.wakeFd(), POLLIN, 0}, pollfd{timerFd, POLLIN, 0},
                                     pollfd{tty_.fd(), POLLIN, 0}};
    const nfds_t count = readsKeys() ? 3 : 2;
    const int ready = ::ppoll(watched.data(), count, wakeNs < 0 ? nullptr : &timeout, nullptr);
    if (ready > 0 && watched[0].revents != 0) signals_.service(true);
    if (count == 3 && ready >= 0) {
      bytesWaiting_ = watched[2].revents != 0;
      watchedAtNs_ = clock_.nowNs();
    }
  }
}

}  // namespace machine::host
