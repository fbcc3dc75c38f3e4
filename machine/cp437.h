#pragma once
// Code page 437, the PC's character set: the glyph of every byte as a
// Unicode code point, a plain ASCII stand-in for terminals that cannot show
// it, and the way back from a code point to its byte for typed text.

#include <cstdint>
#include <optional>
#include <string>

namespace machine::cp437 {

// The glyph of `byte` (0 and 32 are blanks, 1-31 and 127 are pictures).
char32_t codePoint(std::uint8_t byte);

// The glyph of `byte` encoded as UTF-8.
std::string utf8Glyph(std::uint8_t byte);

// A printable ASCII character that looks close to the glyph: box drawing as
// + - | =, letters without their accents, '?' where nothing fits.
char asciiGlyph(std::uint8_t byte);

// The glyph as a terminal shows it: UTF-8 when `utf8`, else the ASCII stand-in.
std::string shownGlyph(std::uint8_t byte, bool utf8);

// The byte (32-126 or 128-255) whose glyph is `code`, for text typed on a terminal.
std::optional<std::uint8_t> byteFor(char32_t code);

}  // namespace machine::cp437
