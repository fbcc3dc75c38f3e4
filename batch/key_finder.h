#pragma once
// The key finder: which of the 37 key sums decrypts a file to text, and
// whether that can be told for sure.
//
// The cipher raises every byte above 32 by the key sum plus its position's
// part, so a file's bytes lowered by their positions' parts are its text
// raised by the key sum alone: each wrong key sum reads the text with all
// its bytes above 32 moved by one amount. The true one also leaves every
// such byte above 32. Each key sum that does is weighed by how likely the
// text it gives is (the text model), against the others and against two
// readings of a file that is no encrypted text at all: the bytes as they
// stand (a plain text) and junk. The finder is sure when its answer is
// likelier than every other reading by a wide lead; a short or plain text
// (a few words, a column of figures) often leaves no reading that far ahead.
//
// Only a sample is read, the first 64 KiB of lines: that is evidence
// enough, and checking a large file costs no more than a small one. A line
// the sample holds already adds nothing: a form repeated page after page is
// the evidence of one page.
//
// Plain C++ on the line reader and the cipher alone, for every front end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/text_model.h"

namespace batch {

inline constexpr int keySumCount = 37;  // key sums 0 to 36

// How much likelier (in natural logarithms) a reading must be than every
// other one to be sure of it: e^14, over a million to one, since the model
// of text is only roughly right. Over generated drawers and other text
// (manuals, change logs, hex dumps) no answer that far ahead was wrong,
// while a few strange texts were wrong 11 or 12 ahead.
inline constexpr double sureLeadNats = 14;

// How much likelier another reading must be than the key sum given to
// refuse that one. Less than for being sure of a key sum nobody gave: a
// refusal says so and can be overridden, a wrong key's garbage written is
// silent.
inline constexpr double refusalLeadNats = 8;

struct KeyFinding {
  enum class Verdict : std::uint8_t {
    sure,           // keySum decrypts it to text, far likelier than any other reading
    unsure,         // keySum reads best, but another reading comes near
    everyKeyAlike,  // no byte the cipher moves: every key sum gives the same text
    noKeyDecrypts,  // every key sum leaves a moved byte at 32 or below: not made by the cipher
    plainText,      // the bytes read as text as they stand: not encrypted
    notText,        // junk, whatever key sum decrypts it
  };
  Verdict verdict = Verdict::noKeyDecrypts;
  int keySum = 0;               // the best key sum (sure, unsure; 0 for every key alike)
  std::optional<int> runnerUp;  // the next best key sum, where another one decrypts the file
  double leadNats = 0;          // how much likelier the best key sum is than the next reading
  std::string firstLine;        // the first line decrypted with keySum (sure, unsure, every key alike)

  // Whether decrypting with keySum gives the file's text.
  bool sure() const { return verdict == Verdict::sure || verdict == Verdict::everyKeyAlike; }
};

// What a given key sum makes of a file.
struct KeyCheck {
  bool readsAsText = true;  // no other reading is far likelier
  // What reads best instead, where refused: another key sum, the bytes as
  // they stand, or junk; none where no key sum decrypts the file at all.
  enum class Rival : std::uint8_t { none, keySum, plainText, junk } rival = Rival::none;
  int rivalKeySum = 0;  // the key sum, for a rival key sum
};

class KeyFinder {
 public:
  // One line of the encrypted file, without its line end; lines past the
  // sample are not looked at.
  void addLine(std::string_view line);
  bool sampleFull() const { return sampledBytes_ >= sampleBytes; }

  KeyFinding finding() const;
  // The text decrypted with `keySum`: refused when it leaves a moved byte at
  // 32 or below, or when another reading is likelier by refusalLeadNats.
  KeyCheck check(int keySum) const;

  static constexpr std::size_t sampleBytes = 64 * 1024;

 private:
  struct Readings;
  // Whether no line of this hash was counted before; it is now.
  bool firstSight(std::size_t hash);
  // `workedOut`: a key sum whose likelihood is wanted in full.
  Readings readings(std::optional<int> workedOut = std::nullopt) const;
  KeyFinding judged(const Readings& read) const;
  // True when no bound of another reading comes near the key sum's own
  // likelihood; none when that does not settle it.
  std::optional<bool> readsAsTextAtOnce(int keySum) const;

  PlaceCounts lowered_{};  // each byte above 32 less its position's part, by place
  PlaceCounts asRead_{};   // the same bytes as they stand
  std::size_t sampledBytes_ = 0;
  // The hashes of the lines counted, open addressed (0: a free slot).
  std::vector<std::size_t> lineHashes_;
  std::size_t lineHashCount_ = 0;
  bool sawLine_ = false;
  bool lineTooLong_ = false;
  std::string firstLine_;
};

// The finding for a whole file's bytes, its lines read by the program's rules.
KeyFinding findKey(std::string_view fileBytes);

}  // namespace batch
