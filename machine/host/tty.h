#pragma once
// The controlling terminal, /dev/tty, whether or not the standard streams
// are redirected: the keyboard and the screen. Its modes at start are kept
// so that every way out can put them back.

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace machine::host {

class Tty {
 public:
  struct Size {
    int rows;
    int columns;
  };

  // Opens the controlling terminal; without one (a job with no terminal) isOpen() is false.
  Tty();
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // The terminal went away (hang-up): nothing is read or written any more.
  bool hungUp() const { return hungUp_; }
  bool usable() const { return isOpen() && !hungUp_; }
  int fd() const { return fd_; }
  const termios& savedModes() const { return saved_; }
  bool rawModes() const { return raw_; }

  // Keys one at a time, no echo, no flow control, Ctrl+C/Ctrl+Z/Ctrl+\ still signals.
  // Bytes typed before it and still waiting are read as typed: an Enter
  // that the line mode turned into LF is CR again.
  void useRawModes();
  // The modes found at start; `discardInput` drops keys typed and not read.
  void useSavedModes(bool discardInput);

  // Sends all of `bytes`, waiting while the terminal is busy.
  void write(std::string_view bytes);
  // What has arrived, without waiting: the byte count, 0 when nothing has.
  std::size_t read(char* buffer, std::size_t size);
  // The window size; 80 x 25 when the terminal does not tell.
  Size size() const;

 private:
  void setModes(const termios& modes, int when);

  int fd_ = -1;
  termios saved_{};
  bool hungUp_ = false;
  bool raw_ = false;
  std::size_t typedAheadBytes_ = 0;  // bytes that were waiting when the raw modes were set
};

}  // namespace machine::host
