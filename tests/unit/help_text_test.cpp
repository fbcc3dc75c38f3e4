/*
 * Checks the help text as a table of bytes: line lengths, the frame around it, and which codes may
 * occur, so that the text can be drawn with shifted codes and still fit its box.
 */
#include "control/help_text.h"

#include <gtest/gtest.h>

namespace control {
namespace {

TEST(HelpText, EveryLineIsFramedAndEveryByteSurvivesTheLargestOffset) {
  const unsigned char side = 186;
  for (std::size_t i = 0; i < helpText.size(); ++i) {
    const std::string_view line = helpText[i];
    const std::size_t number = i + 1;
    // An ASSERT, since the checks below index the line by this length.
    ASSERT_EQ(line.size(), helpLineBytes) << "line " << number;
    const bool border = number == 1 || number == 9 || number == 23;
    if (!border) {
      EXPECT_EQ(static_cast<unsigned char>(line.front()), side) << "line " << number;
      EXPECT_EQ(static_cast<unsigned char>(line.back()), side) << "line " << number;
      // No text runs into the frame: a blank stands inside each side.
      EXPECT_EQ(line[1], ' ') << "line " << number << " touches the left side";
      EXPECT_EQ(line[helpLineBytes - 2], ' ') << "line " << number << " touches the right side";
    }
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      // The help screen's first pass adds 10 to a code, and 245 + 10 = 255 is the most a byte
      // holds.
      EXPECT_LE(byte, 245) << "line " << number;
      const bool bulletAllowed = number >= 19 && number <= 21;
      if (byte < 33) {
        EXPECT_TRUE(byte == 32 || (byte == 16 && bulletAllowed)) << "line " << number;
      }
    }
  }
}

TEST(HelpText, BordersUseTheFrameGlyphs) {
  const auto bytes = [](std::string_view line) {
    return std::pair{static_cast<unsigned char>(line.front()), static_cast<unsigned char>(line.back())};
  };
  // Code page 437 corners: "┌" and "┐" on top, "├" and "┤" for the divider, "└" and "┘" below.
  EXPECT_EQ(bytes(helpText[0]), (std::pair<unsigned char, unsigned char>{218, 191}));
  EXPECT_EQ(bytes(helpText[8]), (std::pair<unsigned char, unsigned char>{195, 180}));
  EXPECT_EQ(bytes(helpText[22]), (std::pair<unsigned char, unsigned char>{192, 217}));
  // 66 is the line of 68 bytes without its two ends; 0xCD is "═".
  for (const std::size_t border : {0u, 8u, 22u}) EXPECT_EQ(helpText[border].substr(1, 66), std::string(66, '\xcd'));
  EXPECT_EQ(helpText[1], "\xba                 ZeltoEncrypt 1.01 (ASCII files)                  \xba");
  EXPECT_EQ(helpText[21], "\xba   Thank you very much and I hope to hear from you soon!          \xba");
}

}  // namespace
}  // namespace control
