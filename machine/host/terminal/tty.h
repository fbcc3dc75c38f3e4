#pragma once
// A terminal the program uses: the controlling terminal, /dev/tty, whether
// or not the standard streams are redirected, for the keys (and the screen
// when standard output is that terminal); or the terminal standard output
// goes to when it is another one, or there is no controlling terminal, for
// the screen alone. Its modes at start are kept so that every way out can
// put back what the program changed.

#include <termios.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace machine::host {

class JobPeers;

class Tty {
 public:
  struct Size {
    int rows;
    int columns;
  };

  // Opens the controlling terminal; without one (a job with no terminal) isOpen() is false.
  Tty();
  struct StandardOutput {};
  // Opens standard output's terminal anew (never as the controlling
  // terminal), when it is one and not `keys`' terminal; else isOpen() is false.
  Tty(StandardOutput, const Tty& keys);
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // The terminal went away (hang-up): nothing is read or written any more.
  bool hungUp() const { return hungUp_; }
  bool usable() const { return isOpen() && !hungUp_; }
  int fd() const { return fd_; }
  const termios& savedModes() const { return saved_; }
  // The modes the program set last, as the terminal took them.
  const termios& modesSet() const { return set_; }
  bool rawModes() const { return raw_; }

  // Keys one at a time (terminal_modes.h). Bytes typed before it and still
  // waiting are read as typed: an Enter that the line mode turned into LF is CR again.
  void useRawModes();
  // Once what was written has been sent: the modes found at start again,
  // where they still are as useRawModes left them (terminal_modes.h).
  // `discardInput` drops keys typed and not read.
  void giveBackModes(bool discardInput);
  // The program ends. Another program of its job that took the terminal
  // after the raw modes were set (a pager reading the program's output)
  // took those as the modes to put back when it ends. While it still holds
  // the terminal, giving back now would be undone then, so the modes are
  // left to it and givenBackLater() is true; otherwise as giveBackModes.
  void giveBackAtEnd();
  bool givenBackLater() const { return waitingPeers_ != nullptr; }
  // Waits, once the program has closed its output, until the other
  // program has given the terminal back (its modes change), every other
  // process of the job has ended, a stop request comes or the terminal
  // goes; then gives back what is still as the program set it.
  void giveBackOnceLeft();
  // The terminal's modes now; false when it does not tell.
  bool readModes(termios& modes) const;

  // Sends all of `bytes`, waiting while the terminal is busy; once the
  // program is on its way out, a terminal that takes nothing more is given
  // up: from then on only what it takes at once is sent.
  void write(std::string_view bytes);
  // What has arrived, without waiting: the byte count, 0 when nothing has.
  std::size_t read(char* buffer, std::size_t size);
  // The window size; 80 x 25 when the terminal does not tell.
  Size size() const;

 private:
  void open(const char* path);
  void applyModes(const termios& modes, bool discardInput);
  void drainOutput();

  int fd_ = -1;
  termios saved_{};
  termios set_{};  // the raw modes as the terminal took them
  bool hungUp_ = false;
  bool outputDropped_ = false;  // output that did not drain was given up
  bool raw_ = false;
  std::size_t typedAheadBytes_ = 0;         // bytes that were waiting when the raw modes were set
  std::unique_ptr<JobPeers> waitingPeers_;  // giveBackAtEnd left the modes to another program of the job
};

}  // namespace machine::host
