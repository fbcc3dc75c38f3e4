/*
 * Checks the code page 437 conversions: bytes to glyphs in Unicode, UTF-8 and plain ASCII, and
 * glyphs back to bytes.
 */
#include "machine/cp437.h"

#include <gtest/gtest.h>

namespace {

using namespace machine;

TEST(Cp437, EveryGlyphFindsItsWayBackToItsByte) {
  // Byte 0 shows the same blank as byte 32, so it could not find its way back.
  for (int byte = 32; byte < 256; ++byte) {
    if (byte == 127) continue;  // the house glyph stands for the delete byte, never typed as text
    EXPECT_EQ(cp437::byteFor(cp437::codePoint(static_cast<std::uint8_t>(byte))), byte) << byte;
  }
}

TEST(Cp437, GlyphsInUtf8AndAscii) {
  struct Row {
    std::uint8_t byte;
    const char* utf8;
    char ascii;
  };
  const Row rows[] = {
      {0, " ", ' '},        {1, "\u263A", 'o'},   {16, "\u25BA", '>'},  {127, "\u2302", '^'},
      {'A', "A", 'A'},      {130, "\u00E9", 'e'}, {179, "\u2502", '|'}, {196, "\u2500", '-'},
      {201, "\u2554", '+'}, {205, "\u2550", '='}, {219, "\u2588", '#'}, {255, "\u00A0", ' '},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cp437::utf8Glyph(row.byte), row.utf8) << int{row.byte};
    EXPECT_EQ(cp437::asciiGlyph(row.byte), row.ascii) << int{row.byte};
  }
  // The rows above are samples; this sweep holds all 256 bytes to printable ASCII, 32 to 126.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = cp437::asciiGlyph(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(c >= 32 && c < 127) << byte;
  }
}

}  // namespace
