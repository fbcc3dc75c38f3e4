// The least a program that draws one screen does from its start: it reads
// its terminal's terminfo entry and draws one 80 x 25 screen in one write,
// then waits for a key. Linked with nothing but the terminfo library, as
// the start-up figures' yardstick.
//
//     first_screen

#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return 1;
  char screen[4096];
  std::size_t length = 0;
  const auto add = [&](const char* text) {
    const std::size_t size = std::strlen(text);
    if (length + size <= sizeof screen) std::memcpy(screen + length, text, size);
    length += size;
  };
  add("\x1b[?1049h\x1b[H\x1b[2J");
  for (int row = 1; row <= 25; ++row) {
    char line[96];
    std::snprintf(line, sizeof line, "\x1b[%d;1H%-78s", row,
                  row == 24 ? "Type ZELTOX10 without parameters to see HELP!" : "");
    add(line);
  }
  if (::write(STDOUT_FILENO, screen, length) < 0) return 1;
  char key;
  [[maybe_unused]] const ssize_t got = ::read(STDIN_FILENO, &key, 1);
  [[maybe_unused]] const ssize_t left = ::write(STDOUT_FILENO, "\x1b[?1049l", 8);
  return 0;
}
