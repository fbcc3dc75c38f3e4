#pragma once
// The key finder: tries all 37 key sums on one encrypted file, fed a line at
// a time, and ranks them by how plain the decrypted text reads.
//
// A key sum is a candidate only when every byte above 32 of every line
// decrypts to a byte above 32: the cipher moves exactly those bytes up, so
// the true key brings each of them back above 32 (and never below 0). The
// candidates are then scored from 0 to 100: 45 points for how much the
// shifted bytes read as letters (the frequent ones more), digits and
// punctuation, 45 for the share of words that are common words of English
// and a few other languages, 10 for the share of lines whose first letter is
// a capital.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

inline constexpr int keySumCount = 37;  // key sums 0 to 36

struct KeyScore {
  int keySum = 0;
  double score = 0;  // 0 to 100
};

struct KeyFinding {
  std::optional<KeyScore> best;      // none when no key sum decrypts the file
  std::optional<KeyScore> runnerUp;  // none when fewer than two key sums decrypt it
  int decryptingKeySums = 0;
  // The file has no byte above 32: every key sum gives the same text.
  bool everyKeySumAlike = false;
  std::string firstLine;  // the first line decrypted with the best key sum
};

class KeyFinder {
 public:
  // One line of the encrypted file, without its line end.
  void addLine(std::string_view line);

  KeyFinding finding() const;

 private:
  struct SampleShares {
    double commonWords = 0;
    double capitalStarts = 0;
  };
  SampleShares sampleShares(int keySum) const;

  // How often each code, lowered by the position's own part of the shift
  // (what key sum 0 would decrypt it to), stands among the shifted bytes of
  // the whole file. Key sum k turns code c of it into c - k.
  std::array<std::uint64_t, 256> loweredCounts_{};
  bool lineTooLong_ = false;
  bool sawLine_ = false;
  std::string firstLine_;
  // The first lines of the file, up to a bounded size, for the word counts.
  std::string sample_;
  std::vector<std::size_t> sampleLineEnds_;
};

}  // namespace batch
