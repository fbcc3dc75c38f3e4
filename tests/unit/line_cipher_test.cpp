#include "transform/line_cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "runtime/failure.h"
#include "tests/support/vector_units.h"
#include "tests/unit/failure_of.h"
#include "transform/direction.h"

namespace transform {
namespace {

using runtime::FailureKind;
using runtime::RunFailure;
using testing_support::failureOf;
using testing_support::VectorUnitInUse;
using testing_support::vectorUnits;

std::string apply(Direction direction, std::string_view line, float keySum) {
  return direction == Direction::encrypt ? encryptLine(line, keySum) : decryptLine(line, keySum);
}

// The first positions of the ranges of equal shift.
constexpr std::array<int, 10> rangeStarts = {3, 8, 21, 55, 149, 404, 1097, 2981, 8104, 22027};

TEST(PositionShift, IsTheRoundedDownLogarithmPlusKeySum) {
  for (int keySum = 0; keySum <= 36; ++keySum)
    for (int position = 1; position <= 32767; ++position)
      ASSERT_EQ(positionShift(position, static_cast<float>(keySum)),
                static_cast<int>(std::floor(std::log(static_cast<double>(position)) + keySum)))
          << "position " << position << " keySum " << keySum;
}

TEST(PositionShift, RefusesPositionsOutsideALine) {
  const struct {
    int position;
    FailureKind kind;
  } cases[] = {{0, FailureKind::illegalFunctionCall},
               {-1, FailureKind::illegalFunctionCall},
               {32768, FailureKind::overflow}};
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { positionShift(c.position, 0); }), c.kind) << "position " << c.position;
  }
}

// FNV-1a, 64 bits: a compact fingerprint of a long expected line.
std::uint64_t fingerprint(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
  return hash;
}

// A test line: "A" on both sides of every range start, a control byte or
// blank just after it and at every fifth position, and between them the
// codes lowest..highest in a scrambled cycle that visits every one of them.
std::string patternLine(int length, int lowest, int highest) {
  static constexpr unsigned char controls[] = {0, 9, 10, 13, 26, 31, 32};
  std::set<int> beside, after;
  for (const int start : rangeStarts) {
    beside.insert({start - 1, start});
    after.insert(start + 1);
  }
  std::string line;
  int printable = 0;
  for (int position = 1; position <= length; ++position) {
    if (beside.count(position))
      line += 'A';
    else if (after.count(position) || position % 5 == 0)
      line += static_cast<char>(controls[position % 7]);
    else
      line += static_cast<char>(lowest + printable++ * 31 % (highest - lowest + 1));
  }
  return line;
}

// Every code from 255 down to 33, at positions 1 to 223.
std::string descendingLine() {
  std::string line;
  for (int code = 255; code >= 33; --code) line += static_cast<char>(code);
  return line;
}

TEST(LineCipher, GivesTheStoredResultsAcrossEveryRangeStart) {
  // Expected values worked out by hand from the table of ranges: the
  // fingerprint of the whole result, and the result bytes at positions
  // start - 1 and start for every range start within the line.
  const struct {
    Direction direction;
    float keySum;
    std::string line;
    std::uint64_t resultFingerprint;
    std::string besideRangeStarts;
  } cases[] = {
      {Direction::encrypt, 0, descendingLine(), 0xbd22bc7456610c6dULL, "\xfe\xfe\xfa\xfa\xee\xee\xcd\xcd\x70\x70"},
      {Direction::encrypt, 0, patternLine(22030, 33, 245), 0x557c474daeb7a711ULL,
       "\x41\x42\x42\x43\x43\x44\x44\x45\x45\x46\x46\x47\x47\x48\x48\x49\x49\x4a\x4a\x4b"},
      {Direction::encrypt, 9, patternLine(22030, 33, 236), 0x301fa99a4cb8d3c8ULL,
       "\x4a\x4b\x4b\x4c\x4c\x4d\x4d\x4e\x4e\x4f\x4f\x50\x50\x51\x51\x52\x52\x53\x53\x54"},
      {Direction::encrypt, 36, patternLine(22030, 33, 209), 0xf4bebac0e3fb612bULL,
       "\x65\x66\x66\x67\x67\x68\x68\x69\x69\x6a\x6a\x6b\x6b\x6c\x6c\x6d\x6d\x6e\x6e\x6f"},
      {Direction::decrypt, 0, patternLine(22030, 33, 255), 0x38a61844a96c129eULL,
       "\x41\x40\x40\x3f\x3f\x3e\x3e\x3d\x3d\x3c\x3c\x3b\x3b\x3a\x3a\x39\x39\x38\x38\x37"},
      {Direction::decrypt, 9, patternLine(22030, 33, 255), 0xc0aea8a461fc5404ULL,
       "\x38\x37\x37\x36\x36\x35\x35\x34\x34\x33\x33\x32\x32\x31\x31\x30\x30\x2f\x2f\x2e"},
      {Direction::decrypt, 36, patternLine(22030, 46, 255), 0x914f953bb03065c8ULL,
       "\x1d\x1c\x1c\x1b\x1b\x1a\x1a\x19\x19\x18\x18\x17\x17\x16\x16\x15\x15\x14\x14\x13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.direction == Direction::encrypt ? "encrypt" : "decrypt") << " keySum "
                                    << c.keySum << " length " << c.line.size());
    const std::string result = apply(c.direction, c.line, c.keySum);
    ASSERT_EQ(result.size(), c.line.size());
    EXPECT_EQ(fingerprint(result), c.resultFingerprint);
    std::string beside;
    for (const int start : rangeStarts)
      if (static_cast<std::size_t>(start) <= result.size()) beside += result.substr(start - 2, 2);
    EXPECT_EQ(beside, c.besideRangeStarts);
  }
}

TEST(LineCipher, ShiftsOnlyCodesAbove32ByTheirPosition) {
  using namespace std::string_literals;
  // Encrypt rows are also decrypted back.
  const struct {
    Direction direction;
    float keySum;
    std::string line;
    std::string result;
  } cases[] = {
      {Direction::encrypt, 0, "", ""},
      {Direction::encrypt, 9, " \t \t\r\n\x1a"s + "\0 "s, " \t \t\r\n\x1a"s + "\0 "s},  // blanks, controls
      {Direction::encrypt, 0, "AAAAAAAAA", "AABBBBBCC"},                                // +0 at 1-2, +1 at 3-7, +2 at 8
      {Direction::encrypt, 0, "!", "!"},                                                // 33 at position 1 stays
      {Direction::encrypt, 5, "\tA", "\tF"},                                            // a tab counts as a position...
      {Direction::encrypt, 5, "BA", "GF"},                                              // ...like a letter does
      {Direction::encrypt, 1, "\x7f\x80\x80", "\x80\x81\x82"},                          // 127 and above shift too
      {Direction::encrypt, 0, "\xff\xff", "\xff\xff"},                                  // 255 fits at positions 1-2
      {Direction::encrypt, 36, "\xd1\xd2", "\xf5\xf6"},
      {Direction::decrypt, 33, "!!", "\0\0"s},  // another key may give control bytes
      {Direction::decrypt, 0, "\x21\x21\x21", "\x21\x21\x20"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply(c.direction, c.line, c.keySum), c.result) << c.line << " keySum " << c.keySum;
    if (c.direction == Direction::encrypt) {
      EXPECT_EQ(decryptLine(c.result, c.keySum), c.line) << c.line;
    }
  }
}

TEST(LineCipher, DecryptsEveryEncryptableLineBack) {
  std::mt19937 random(20240611);
  for (const int keySum : {0, 9, 36}) {
    // Every byte up to 245 - keySum fits the largest shift, keySum + 10.
    std::uniform_int_distribution<int> anyFitting(0, 245 - keySum);
    for (const std::size_t length : {1u, 2u, 3u, 7u, 8u, 80u, 1097u, 22027u, 32767u}) {
      std::string line(length, ' ');
      for (char& byte : line) byte = static_cast<char>(anyFitting(random));
      const std::string encrypted = encryptLine(line, static_cast<float>(keySum));
      ASSERT_EQ(encrypted.size(), line.size());
      EXPECT_EQ(decryptLine(encrypted, static_cast<float>(keySum)), line) << "length " << length;
    }
    // Every code at the first positions of the ranges: encrypted back, or refused.
    for (const int position : rangeStarts) {
      for (int code = 0; code <= 255; ++code) {
        std::string line(static_cast<std::size_t>(position), 'A');
        line.back() = static_cast<char>(code);
        const int shift = keySum + static_cast<int>(std::floor(std::log(position)));
        if (code > 32 && code + shift > 255) {
          EXPECT_THROW(encryptLine(line, static_cast<float>(keySum)), RunFailure) << code << " at " << position;
        } else {
          EXPECT_EQ(decryptLine(encryptLine(line, static_cast<float>(keySum)), static_cast<float>(keySum)), line)
              << code << " at " << position;
        }
      }
    }
  }
}

TEST(LineCipher, RefusesAWholeLineAndReturnsNothing) {
  const struct {
    Direction direction;
    float keySum;
    std::string line;
    FailureKind kind;
  } cases[] = {
      {Direction::encrypt, 0, "\xff\xff\xff", FailureKind::illegalFunctionCall},  // 255 + 1 at position 3
      {Direction::encrypt, 0, std::string(22026, 'A') + "\xf6", FailureKind::illegalFunctionCall},
      {Direction::encrypt, 36, std::string(22026, ' ') + "\xd2", FailureKind::illegalFunctionCall},
      {Direction::decrypt, 36, "!", FailureKind::illegalFunctionCall},          // 33 - 36
      {Direction::decrypt, 33, "  !", FailureKind::illegalFunctionCall},        // 33 - 34 at position 3
      {Direction::encrypt, 0, std::string(32768, 'A'), FailureKind::overflow},  // past the last position
      {Direction::decrypt, 0, std::string(32768, ' '), FailureKind::overflow},
      {Direction::encrypt, 37, "A", FailureKind::illegalFunctionCall},  // not a key sum
      {Direction::decrypt, 0.5f, "A", FailureKind::illegalFunctionCall},
      {Direction::encrypt, -1, "A", FailureKind::illegalFunctionCall},
  };
  for (const auto& c : cases) {
    std::string result = "untouched";
    EXPECT_EQ(failureOf([&] { result = apply(c.direction, c.line, c.keySum); }), c.kind)
        << "keySum " << c.keySum << " length " << c.line.size();
    EXPECT_EQ(result, "untouched");
  }
}

TEST(LineCipher, CheckedShiftTellsTheFirstRefusedPosition) {
  const struct {
    Direction direction;
    float keySum;
    std::string line;
    std::size_t refusedPosition;
  } cases[] = {
      {Direction::encrypt, 0, "\xff\xff\xff", 3},  // fits at 1-2, not at 3
      {Direction::encrypt, 0, "\xff\xff", 0},
      {Direction::encrypt, 36,
       "ab\xf0"
       "c\xf0",
       3},                                                               // the first of two
      {Direction::encrypt, 0, std::string(22026, 'A') + "\xf6", 22027},  // the last range
      {Direction::encrypt, 0, std::string(22025, 'A') + "\xf6", 0},
      {Direction::decrypt, 36, "!", 1},
      {Direction::decrypt, 33, "  !", 3},  // a blank is never refused
      {Direction::decrypt, 36, std::string(29, 'z') + "\x21" + "z", 30},
      {Direction::decrypt, 0, "", 0},
  };
  for (const auto& c : cases) {
    std::string out(c.line.size(), '\0');
    const std::size_t position = c.direction == Direction::encrypt ? encryptLineChecked(c.line, c.keySum, out)
                                                                   : decryptLineChecked(c.line, c.keySum, out);
    EXPECT_EQ(position, c.refusedPosition) << "keySum " << c.keySum << " length " << c.line.size();
    if (position == 0) {
      EXPECT_EQ(out, apply(c.direction, c.line, c.keySum));
    }
  }
}

// What a checked shift gives: the refused index (0: none) and, with none, the bytes.
struct Checked {
  std::size_t refused;
  std::string bytes;
  bool operator==(const Checked&) const = default;
};

Checked checkedLine(Direction direction, std::string_view line, float keySum) {
  std::string out(line.size(), '\0');
  const std::size_t refused = direction == Direction::encrypt ? encryptLineChecked(line, keySum, out)
                                                              : decryptLineChecked(line, keySum, out);
  return {refused, refused == 0 ? out : std::string()};
}

Checked checkedLines(Direction direction, std::string_view lines, float keySum) {
  std::string out(lines.size(), '\0');
  const std::size_t refused = direction == Direction::encrypt ? encryptLinesChecked(lines, keySum, out)
                                                              : decryptLinesChecked(lines, keySum, out);
  return {refused, refused == 0 ? out : std::string()};
}

// The lines shifted one by one, their LFs kept: what the many-line forms must give.
Checked lineByLine(Direction direction, std::string_view lines, float keySum) {
  Checked result{0, {}};
  for (std::size_t start = 0; start <= lines.size();) {
    const std::size_t end = std::min(lines.find('\n', start), lines.size());
    const Checked line = checkedLine(direction, lines.substr(start, end - start), keySum);
    if (line.refused != 0) return {start + line.refused, {}};
    result.bytes += line.bytes;
    if (end < lines.size()) result.bytes += '\n';
    start = end + 1;
  }
  return result;
}

// Bytes every key sum shifts either way (79-209), with blanks and control bytes among them.
std::string shiftableLine(std::mt19937& random, std::size_t length) {
  static constexpr char kept[] = {0, 9, 13, 26, 32};
  std::uniform_int_distribution<int> code(79, 209 + 5);
  std::string line(length, ' ');
  for (char& byte : line) {
    const int drawn = code(random);
    byte = static_cast<char>(drawn > 209 ? kept[drawn - 210] : drawn);
  }
  return line;
}

// A byte each direction refuses with key sum 36 at any position.
char refusedByte(Direction direction) { return direction == Direction::encrypt ? '\xff' : '!'; }

TEST(LineCipher, EveryVectorUnitShiftsALineAsThePortableOne) {
  std::mt19937 random(20270104);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 130; ++length) lengths.push_back(length);
  lengths.insert(lengths.end(), {255, 256, 257, 1097, 22027, 32703, 32704, 32767});
  for (const std::size_t length : lengths) {
    const std::string shiftable = shiftableLine(random, length);
    // Refused first at the first byte, in the last step, at the last byte.
    std::set<std::size_t> refusedAt = {0};
    if (length > 0) refusedAt.insert({1, length - length % 64 + 1 <= length ? length - length % 64 + 1 : 1, length});
    for (const Direction direction : {Direction::encrypt, Direction::decrypt}) {
      for (const std::size_t position : refusedAt) {
        std::string line = shiftable;
        if (position != 0) line[position - 1] = refusedByte(direction);
        for (const float keySum : {0.0f, 9.0f, 36.0f}) {
          const Checked portable = checkedLine(direction, line, keySum);
          if (keySum == 36) {
            ASSERT_EQ(portable.refused, position) << "length " << length;
          }
          for (const runtime::VectorUnit unit : vectorUnits()) {
            const VectorUnitInUse inUse(unit);
            ASSERT_EQ(checkedLine(direction, line, keySum), portable)
                << "unit " << static_cast<int>(unit) << " length " << length << " refused at " << position;
            if (portable.refused == 0) {
              // The unchecked forms, in the same unit.
              const std::string unchecked = direction == Direction::encrypt ? encryptLine(line, keySum)
                                                                            : decryptLine(line, keySum);
              ASSERT_EQ(unchecked, portable.bytes)
                  << "unchecked, unit " << static_cast<int>(unit) << " length " << length;
            }
          }
        }
      }
    }
  }
}

TEST(LineCipher, ManyLinesShiftEachAsALineAlone) {
  std::mt19937 random(20270105);
  // Line lengths around the steps' widths, the LFs at every lane of a step;
  // the longest line with its CR, before and after a short one so that its
  // last position falls anywhere in a step.
  const std::vector<std::vector<std::size_t>> runs = {
      {0},
      {0, 0, 0},
      {1, 2, 3},
      {60, 60, 60, 60},
      {30, 31, 32, 33},
      {62, 63, 64, 65, 66},
      {127, 0, 128, 1, 129},
      {5, 200, 7, 1000, 3},
      {22030, 40, 22030},
      {32766, 5},
      {3, 32766},
      {64, 32766, 0},
  };
  for (const auto& lengths : runs) {
    for (const bool lastEnded : {true, false}) {
      std::string lines;
      for (const std::size_t length : lengths) lines += shiftableLine(random, length) + "\r\n";
      if (!lastEnded) lines += shiftableLine(random, 70);
      for (const Direction direction : {Direction::encrypt, Direction::decrypt}) {
        // No byte refused; one refused in the middle, and in the last line.
        for (const std::size_t refusedIndex : {std::size_t{0}, lines.size() / 2 + 1, lines.size() - 2}) {
          std::string run = lines;
          if (refusedIndex != 0 && static_cast<unsigned char>(run[refusedIndex - 1]) > 32)
            run[refusedIndex - 1] = refusedByte(direction);
          for (const float keySum : {0.0f, 36.0f}) {
            const Checked expected = lineByLine(direction, run, keySum);
            for (const runtime::VectorUnit unit : vectorUnits()) {
              const VectorUnitInUse inUse(unit);
              ASSERT_EQ(checkedLines(direction, run, keySum), expected)
                  << "unit " << static_cast<int>(unit) << " lines " << testing::PrintToString(lengths);
            }
          }
        }
      }
    }
  }
}

TEST(LineCipher, ManyLinesRefuseALinePastTheLastPosition) {
  const std::string longest(32767, 'A');
  const struct {
    std::string lines;
    bool overflows;
  } cases[] = {
      {longest + "\n", false},  // its LF stands after the last position
      {longest, false},
      {longest + "A", true},
      {longest + "A\n", true},
      {"A\n" + longest + "A\nB", true},  // the last position at another lane of a step
      {"AB\n" + longest + "\nB", false},
      {std::string(70000, 'A'), true},
  };
  for (const auto& c : cases) {
    for (const runtime::VectorUnit unit : vectorUnits()) {
      const VectorUnitInUse inUse(unit);
      std::string out(c.lines.size(), '\0');
      EXPECT_EQ(failureOf([&] { decryptLinesChecked(c.lines, 0, out); }),
                c.overflows ? std::optional(FailureKind::overflow) : std::nullopt)
          << "unit " << static_cast<int>(unit) << ", " << c.lines.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace transform
