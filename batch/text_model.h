#pragma once
// How likely counted bytes are as text: a model of code page 437 text in
// English and the other languages of the old machine's users, and two
// readings a file may have instead (random bytes, random printable signs).
//
// Only the bytes above 32 are scored, each by its place in a word (a run of
// such bytes between blanks, control bytes and line ends): a capital starts
// a word, a comma ends one. The cipher keeps blanks and control bytes where
// they were, so every reading of a file sees the same words. The third and
// later byte of a run of one code has a place of its own: such runs are
// dots, dashes and rules, or zeros, hardly ever letters.
//
// A text's bytes are taken as drawn from a distribution of its own around
// the model's (a Dirichlet compound of multinomials): a price list may hold
// far more dots or digits than the model expects, and a byte it repeats a
// thousand times counts far less than a thousand bytes of their own. Junk
// is drawn from one distribution alike for every file. The likelihoods are
// natural logarithms of the probability of the counted bytes in their
// order, compared with each other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace batch {

// The log likelihood of what cannot be: no reading has it.
inline constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

enum class WordPlace : std::uint8_t { alone, first, inner, last, repeat };
inline constexpr std::size_t wordPlaceCount = 5;

// The place of a byte above 32 from whether the bytes beside it are above
// 32 too (the one before it, `before`, the one after it, `after`), and
// whether it repeats the two before it (`repeats`).
constexpr WordPlace wordPlaceOf(bool before, bool after, bool repeats) {
  if (repeats) return WordPlace::repeat;
  if (before) return after ? WordPlace::inner : WordPlace::last;
  return after ? WordPlace::first : WordPlace::alone;
}

// How many bytes of each code stand at each place.
using PlaceCounts = std::array<std::array<std::uint32_t, 256>, wordPlaceCount>;

// The counts made ready for scoring: the codes that stand somewhere, with
// what every reading works out from their counts alone.
class CountedBytes {
 public:
  explicit CountedBytes(const PlaceCounts& counts);

  bool empty() const { return counted_.empty(); }
  // The lowest code counted; 256 when none is.
  int lowestCode() const { return lowestCode_; }

  struct Counted {
    std::uint8_t place;
    std::uint8_t code;
    std::uint32_t count;
    double logCount;       // log n
    double logGammaCount;  // log Γ(n)
  };
  std::span<const Counted> counted() const { return counted_; }
  // Every place's own term of a text's likelihood, summed.
  double placeTerms() const { return placeTerms_; }

 private:
  std::vector<Counted> counted_;
  int lowestCode_ = 256;
  double placeTerms_ = 0;
};

// The likelihood of `counts` as text with every code lowered by `shift`
// (0 to 255) first: the best of mixed case, small letters and capitals.
// Minus infinity when a code would come to 32 or below, which text above 32
// never does.
double textLogLikelihood(const CountedBytes& counts, int shift);

// No less than textLogLikelihood, and a third of its work: for telling
// which shifts are worth working out.
double textLogLikelihoodBound(const CountedBytes& counts, int shift);

// The likelihood of `counts` as the better of random bytes and random
// printable ASCII signs.
double junkLogLikelihood(const CountedBytes& counts);

}  // namespace batch
