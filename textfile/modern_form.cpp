#include "textfile/modern_form.h"

#include <cstdio>

namespace textfile {

namespace {

// A line of the note with no LF in this many bytes is converted in parts:
// the framing refuses it as too long anyway, and the memory stays bounded.
constexpr std::size_t longestPendingBytes = 1 << 20;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t characterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (const char byte : utf8) count += isContinuation(static_cast<unsigned char>(byte)) ? 0 : 1;
  return count;
}

// The character that begins at `at`, or none (0) when the bytes there are no
// UTF-8 character: a stray continuation, a sequence cut short, overlong or
// past U+10FFFF, a surrogate.
char32_t characterAt(std::string_view utf8, std::size_t at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (utf8.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(utf8[at + i]);
    if (!isContinuation(byte)) return 0;
    code = code << 6 | (byte & 0x3F);
  }
  const char32_t lowest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return code;
}

// Whether the character shows as itself in a message: not a control, not
// an invisible format or direction mark, not a private or unassigned plane.
bool showsAsItself(char32_t code) {
  if (code < 0xA0) return false;
  if (code >= 0x2000 && code <= 0x206F && !(code >= 0x2010 && code <= 0x2027) && !(code >= 0x2030 && code <= 0x205E))
    return false;
  return !(code >= 0xFE00 && code <= 0xFE0F) && code != 0xFEFF && code < 0xE0000;
}

std::string utf8Of(char32_t code) {
  std::string text;
  if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
  } else {
    if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    }
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  }
  text += static_cast<char>(0x80 | (code & 0x3F));
  return text;
}

// Where the bytes may be cut without splitting a character: before the
// lead byte of the last one.
std::size_t lastCharacterStart(std::string_view utf8) {
  std::size_t at = utf8.size() - 1;
  while (at > 0 && utf8.size() - at < 4 && isContinuation(static_cast<unsigned char>(utf8[at]))) --at;
  return at;
}

}  // namespace

std::string describe(const NoteRefusal& refusal) {
  char code[32];
  std::string words = "line ";
  words += std::to_string(refusal.lineNumber);
  words += ", column ";
  words += std::to_string(refusal.column);
  words += ": ";
  if (refusal.strayByte >= 0) {
    std::snprintf(code, sizeof code, "byte 0x%02X", static_cast<unsigned>(refusal.strayByte));
    return words + code + " is not UTF-8";
  }
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(refusal.character));
  if (showsAsItself(refusal.character)) {
    words += '\'';
    words += utf8Of(refusal.character);
    words += "' (";
    words += code;
    words += ')';
  } else {
    words += code;
  }
  return words + " is not in code page 437";
}

NoteAsCodePage::NoteAsCodePage(BlockSource& note, machine::CodePageConversion& codePage)
    : note_(note), codePage_(codePage) {}

std::span<const char> NoteAsCodePage::readBlock(std::span<char> room) {
  out_.clear();
  while (out_.empty() && !ended_) {
    const std::span<const char> block = note_.readBlock(room);
    if (block.empty()) {
      convertLines(true);
      ended_ = true;
      break;
    }
    pending_.append(block.data(), block.size());
    convertLines(false);
  }
  return {out_.data(), out_.size()};
}

void NoteAsCodePage::convertLines(bool atEnd) {
  std::size_t start = 0;
  for (std::size_t lineFeed; !refused_ && (lineFeed = pending_.find('\n', start)) != std::string::npos;
       start = lineFeed + 1) {
    std::size_t end = lineFeed;
    if (end > start && pending_[end - 1] == '\r') --end;
    if (!convertPiece(std::string_view(pending_).substr(start, end - start))) break;
    out_ += "\r\n";
    ++lineNumber_;
    lineColumns_ = 0;
  }
  const std::string_view rest = std::string_view(pending_).substr(refused_ ? pending_.size() : start);
  std::size_t used = pending_.size() - rest.size();
  if (!refused_ && atEnd) {
    convertPiece(rest);
    used = pending_.size();
  } else if (!refused_ && rest.size() > longestPendingBytes) {
    const std::size_t cut = lastCharacterStart(rest);
    convertPiece(rest.substr(0, cut));
    used += cut;
  }
  pending_.erase(0, used);
  if (refused_) ended_ = true;
}

bool NoteAsCodePage::convertPiece(std::string_view piece) {
  const std::size_t converted = codePage_.appendCodePage(piece, out_);
  if (converted == piece.size()) {
    lineColumns_ += characterCount(piece);
    return true;
  }
  refused_ = true;
  refusal_.lineNumber = lineNumber_ + 1;
  refusal_.column = lineColumns_ + characterCount(piece.substr(0, converted)) + 1;
  refusal_.character = characterAt(piece, converted);
  if (refusal_.character == 0) refusal_.strayByte = static_cast<unsigned char>(piece[converted]);
  return false;
}

}  // namespace textfile
