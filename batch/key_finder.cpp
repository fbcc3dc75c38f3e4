#include "batch/key_finder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transform/line_cipher.h"

namespace batch {

namespace {

// Positions are 16-bit: no line of an encrypted file reaches past this one.
constexpr int lastPosition = 32767;
constexpr unsigned highestKept = 32;  // the blank and the control bytes pass the cipher unchanged
constexpr int highestKeySum = keySumCount - 1;

// The word counts read the first lines of a file only: words say the most
// per byte, and a bounded sample keeps 37 decryptions of it cheap.
constexpr std::size_t sampleBytes = 16 * 1024;
constexpr std::size_t sampleLineCount = 1024;

// Of the 100 a score has. The capitals tell an upper-case text from the
// lower-case one its key sum less 32 makes of it, where its punctuation
// and digits turn into letters; old files are often written in capitals.
constexpr double charPoints = 45;
constexpr double wordPoints = 45;
constexpr double capitalPoints = 10;

// A stretch of positions that share the part of the shift added to the key sum.
struct ShiftRun {
  std::size_t end;  // one past the run's last byte index
  unsigned shift;
};

// The runs of a line of the longest length, read off the cipher's own shifts.
const std::vector<ShiftRun>& shiftRuns() {
  static const std::vector<ShiftRun> runs = [] {
    std::vector<ShiftRun> found;
    for (int position = 1; position <= lastPosition; ++position) {
      const auto shift = static_cast<unsigned>(transform::positionShift(position, 0));
      if (found.empty() || found.back().shift != shift) found.push_back({0, shift});
      found.back().end = static_cast<std::size_t>(position);
    }
    return found;
  }();
  return runs;
}

bool isAsciiLetter(unsigned char code) { return (code | 0x20) >= 'a' && (code | 0x20) <= 'z'; }

// The accented letters of code page 437 (Ç to ¥ less the signs among them, á to Ñ, ß).
bool isAccentedLetter(unsigned char code) {
  return (code >= 128 && code <= 154) || (code >= 160 && code <= 165) || code == 225;
}

bool isLetter(unsigned char code) { return isAsciiLetter(code) || isAccentedLetter(code); }

// How plainly each decrypted code reads, 0 to 1. A letter scores by how
// often it comes in text, so that a neighbouring key, which turns e into d
// or f, reads worse than the true one even in a few words.
const std::array<double, 256>& plainness() {
  static const std::array<double, 256> table = [] {
    // Letter frequencies of English text, per mille; the other languages
    // of old files share the frequent ones.
    constexpr std::array<int, 26> perMille = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2, 8, 40, 24,
                                              67, 75, 19, 1,  60, 63, 91, 28, 10, 24, 2,  20, 1};
    constexpr std::string_view punctuation = ".,;:!?'\"-()";
    std::array<double, 256> weights{};
    for (unsigned code = highestKept + 1; code < 256; ++code) {
      const auto byte = static_cast<unsigned char>(code);
      double weight = 0.1;  // box drawing, symbols, Greek: rare in a text
      if (isAsciiLetter(byte))
        weight = 0.6 + 0.4 * perMille[(code | 0x20) - 'a'] / perMille['e' - 'a'];
      else if (code >= '0' && code <= '9')
        weight = 0.8;
      else if (punctuation.find(static_cast<char>(byte)) != std::string_view::npos)
        weight = 0.8;
      else if (code < 127)
        weight = 0.3;  // the other printable signs
      else if (code == 127)
        weight = 0;
      else if (isAccentedLetter(byte))
        weight = 0.5;
      weights[code] = weight;
    }
    return weights;
  }();
  return table;
}

// A word of up to 8 ASCII letters as one number: its lower-case letters, one a byte.
constexpr std::uint64_t packedWord(std::string_view letters) {
  std::uint64_t packed = 0;
  for (const char letter : letters) packed = packed << 8 | static_cast<unsigned char>(letter | 0x20);
  return packed;
}

constexpr std::size_t longestCommonWord = 8;

// Common words, sorted as packed numbers: English first, then a few of
// German, French, Spanish, Italian and Dutch.
const std::vector<std::uint64_t>& commonWords() {
  static const std::vector<std::uint64_t> words = [] {
    constexpr std::string_view list[] = {
        "the",   "of",  "and",  "to",   "a",    "in",    "is",   "it",   "you",  "that", "he",   "was",  "for",
        "on",    "are", "as",   "with", "his",  "they",  "i",    "at",   "be",   "this", "have", "from", "or",
        "one",   "had", "by",   "but",  "not",  "what",  "all",  "were", "we",   "when", "your", "can",  "said",
        "there", "an",  "which", "she", "do",   "their", "if",   "will", "up",   "about", "out", "then", "them",
        "so",    "her", "would", "him", "into", "has",   "more", "no",   "my",   "than", "been", "who",  "its",
        "now",   "our", "me",   "us",   "dear", "please", "thank", "meeting",
        "der",   "die", "und",  "das",  "ist",  "nicht", "ein",  "eine", "zu",   "mit",  "den",  "von",  "sie",
        "ich",   "es",  "auf",  "sich", "dem",  "des",   "im",
        "le",    "la",  "les",  "et",   "est",  "des",   "une",  "un",   "du",   "que",  "pour", "pas",  "dans",
        "il",    "qui", "sur",  "au",
        "el",    "los", "las",  "y",    "en",   "del",   "por",  "con",  "una",  "se",
        "di",    "che", "non",  "per",  "sono", "della",
        "de",    "het", "een",  "van",  "dat",  "niet"};
    std::vector<std::uint64_t> packed;
    for (const std::string_view word : list) packed.push_back(packedWord(word));
    std::sort(packed.begin(), packed.end());
    packed.erase(std::unique(packed.begin(), packed.end()), packed.end());
    return packed;
  }();
  return words;
}

bool isCommonWord(std::string_view word) {
  if (word.size() > longestCommonWord) return false;
  if (!std::all_of(word.begin(), word.end(), [](char c) { return isAsciiLetter(static_cast<unsigned char>(c)); }))
    return false;
  return std::binary_search(commonWords().begin(), commonWords().end(), packedWord(word));
}

double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

void KeyFinder::addLine(std::string_view line) {
  if (!sawLine_) {
    firstLine_ = line;
    sawLine_ = true;
  }
  if (line.size() > static_cast<std::size_t>(lastPosition)) {
    lineTooLong_ = true;
    return;
  }
  // One count a byte: a byte the cipher passes lands in count 0, which no
  // shifted byte reaches (its lowered code is at least 33 - 10).
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  std::size_t start = 0;
  for (const ShiftRun& run : shiftRuns()) {
    if (start == line.size()) break;
    const std::size_t end = std::min(line.size(), run.end);
    for (std::size_t i = start; i < end; ++i) {
      const unsigned code = bytes[i];
      ++loweredCounts_[code > highestKept ? code - run.shift : 0];
    }
    start = end;
  }

  if (sample_.size() < sampleBytes && sampleLineEnds_.size() < sampleLineCount) {
    sample_.append(line.substr(0, sampleBytes - sample_.size()));
    sampleLineEnds_.push_back(sample_.size());
  }
}

KeyFinder::SampleShares KeyFinder::sampleShares(int keySum) const {
  std::string plain(sample_.size(), '\0');
  std::size_t words = 0;
  std::size_t common = 0;
  std::size_t linesWithLetters = 0;
  std::size_t capitalStarts = 0;
  std::size_t lineStart = 0;
  for (const std::size_t lineEnd : sampleLineEnds_) {
    const std::string_view line(sample_.data() + lineStart, lineEnd - lineStart);
    const std::span<char> out(plain.data() + lineStart, line.size());
    transform::decryptLineInto(line, static_cast<float>(keySum), out);
    const std::size_t wordsBefore = words;
    for (std::size_t i = 0; i < out.size();) {
      if (!isLetter(static_cast<unsigned char>(out[i]))) {
        ++i;
        continue;
      }
      if (words == wordsBefore) {
        ++linesWithLetters;
        capitalStarts += out[i] >= 'A' && out[i] <= 'Z' ? 1 : 0;
      }
      const std::size_t wordStart = i;
      while (i < out.size() && isLetter(static_cast<unsigned char>(out[i]))) ++i;
      ++words;
      common += isCommonWord(std::string_view(out.data() + wordStart, i - wordStart)) ? 1 : 0;
    }
    lineStart = lineEnd;
  }
  return {share(common, words), share(capitalStarts, linesWithLetters)};
}

KeyFinding KeyFinder::finding() const {
  KeyFinding found;
  if (lineTooLong_) return found;

  // The lowest lowered code decides the highest key sum that keeps every
  // shifted byte above 32; every lower key sum does too.
  std::uint64_t shifted = 0;
  int lowestCode = 256;
  for (int code = 1; code < 256; ++code) {
    if (loweredCounts_[code] == 0) continue;
    shifted += loweredCounts_[code];
    lowestCode = std::min(lowestCode, code);
  }
  const int highestDecrypting = std::min(highestKeySum, lowestCode - static_cast<int>(highestKept) - 1);
  if (highestDecrypting < 0) return found;
  found.decryptingKeySums = highestDecrypting + 1;
  found.everyKeySumAlike = shifted == 0;

  for (int keySum = 0; keySum <= highestDecrypting; ++keySum) {
    double plainSum = 0;
    for (int code = keySum + static_cast<int>(highestKept) + 1; code < 256; ++code)
      plainSum += static_cast<double>(loweredCounts_[code]) * plainness()[static_cast<std::size_t>(code - keySum)];
    const double charShare = shifted == 0 ? 1 : plainSum / static_cast<double>(shifted);
    const SampleShares shares = sampleShares(keySum);
    const KeyScore candidate{keySum, charPoints * charShare + wordPoints * shares.commonWords +
                                         capitalPoints * shares.capitalStarts};
    // Ties go to the lower key sum, which was seen first.
    if (!found.best || candidate.score > found.best->score) {
      found.runnerUp = found.best;
      found.best = candidate;
    } else if (!found.runnerUp || candidate.score > found.runnerUp->score) {
      found.runnerUp = candidate;
    }
  }
  found.firstLine = transform::decryptLine(firstLine_, static_cast<float>(found.best->keySum));
  return found;
}

}  // namespace batch
