#include "batch/text_model.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "transform/line_cipher.h"

namespace batch {

namespace {

using transform::highestKept;  // the blank and the control bytes: not scored
constexpr std::size_t codeCount = 256;

// How far a file's own distribution may stray from the model's: the sum of
// the Dirichlet's parameters. Small enough that a byte a file repeats
// (dots, dashes, zeros) soon stops adding weight; large enough that how
// often each letter comes still counts in a few lines.
constexpr double concentration = 30;

enum Group : std::uint8_t { lowerCase, upperCase, digit, sign, accented, rare, groupCount };

// The share of each group at each place in a word (alone, first, inner,
// last), in a text of mixed case, in one all in small letters and in one
// written in capitals. Digits stand alone or
// start a word more often than they end one; signs end words (comma, full
// stop) or start them (brackets, quotes, dashes).
// (The repeats have their one row, repeatShares, for both.)
constexpr std::size_t wordPlaces = 4;
using GroupShares = std::array<std::array<double, groupCount>, wordPlaces>;
constexpr GroupShares mixedCaseShares = {{
    {0.25, 0.10, 0.40, 0.20, 0.03, 0.02},
    {0.62, 0.20, 0.10, 0.05, 0.02, 0.01},
    {0.85, 0.04, 0.06, 0.025, 0.02, 0.005},
    {0.72, 0.03, 0.08, 0.15, 0.015, 0.005},
}};
constexpr GroupShares smallLettersShares = {{
    {0.30, 0.03, 0.40, 0.20, 0.05, 0.02},
    {0.80, 0.02, 0.10, 0.05, 0.02, 0.01},
    {0.88, 0.01, 0.06, 0.025, 0.02, 0.005},
    {0.74, 0.01, 0.08, 0.15, 0.015, 0.005},
}};
constexpr GroupShares capitalsShares = {{
    {0.03, 0.32, 0.40, 0.20, 0.03, 0.02},
    {0.04, 0.78, 0.10, 0.05, 0.02, 0.01},
    {0.03, 0.86, 0.06, 0.025, 0.02, 0.005},
    {0.03, 0.72, 0.08, 0.15, 0.015, 0.005},
}};

// The weight tables keep their rows: left as written.
// clang-format off
// Letter frequencies of running text, per mille, a to z: English (two parts
// in five), German and French (three in twenty each), Spanish and Italian
// (one in ten each), Dutch and Swedish (one in twenty each), pooled.
constexpr std::array<double, 26> letterPerMille = {87, 15, 31, 45, 138, 16, 20, 37, 75, 4,  8,  46, 27,
                                                   75, 66, 21, 4,  65, 66, 74, 36, 13, 14, 2,  10, 4};

// The accented letters of code page 437 (Ç to Ü, á to Ñ, ß), each with a
// floor, the common ones of the same languages with their own per mille; a
// capital takes its small letter's share of the capitals.
struct AccentedLetter {
  unsigned char code;
  double perMille;
  unsigned char capital;  // 0: none in the code page
};
constexpr double accentedFloorPerMille = 0.3;
constexpr std::array<AccentedLetter, 24> commonAccented = {{
    {0x81, 1.0, 0x9A}, {0x82, 3.4, 0x90}, {0x83, 0.1, 0}, {0x84, 1.6, 0x8E}, {0x85, 1.1, 0}, {0x86, 0.7, 0x8F},
    {0x87, 0.1, 0x80}, {0x88, 0.3, 0},    {0x89, 0.2, 0}, {0x8A, 0.8, 0},    {0x8B, 0.2, 0}, {0x8C, 0.1, 0},
    {0x8D, 0.1, 0},    {0x93, 0.1, 0},    {0x94, 1.1, 0x99}, {0x95, 0.1, 0}, {0x96, 0.1, 0}, {0x97, 0.2, 0},
    {0xA0, 0.5, 0},    {0xA1, 0.7, 0},    {0xA2, 0.8, 0}, {0xA3, 0.2, 0},    {0xA4, 0.3, 0xA5}, {0xE1, 0.4, 0},
}};

bool isAccentedLetter(unsigned code) { return (code >= 0x80 && code <= 0x9A) || (code >= 0xA0 && code <= 0xA5) || code == 0xE1; }

// Digits: the small ones and zero lead (counts, prices, dates).
constexpr std::array<double, 10> digitWeights = {16, 14, 11, 9, 8, 9, 8, 8, 8, 9};

// The signs of each place with their weights; nine tenths of the group's
// share go to them, the last tenth to every printable ASCII sign alike.
struct SignWeight {
  char sign;
  double weight;
};
constexpr std::array<SignWeight, 17> aloneSigns = {{{'-', 30}, {'&', 8}, {'*', 6}, {'=', 3}, {'+', 3}, {'/', 3},
                                                    {'.', 4},  {'(', 2}, {')', 2}, {'?', 1}, {'!', 1}, {':', 2},
                                                    {'"', 1},  {'\'', 1}, {'%', 1}, {'$', 1}, {'#', 1}}};
constexpr std::array<SignWeight, 16> firstSigns = {{{'(', 20}, {'"', 20}, {'\'', 8}, {'-', 20}, {'*', 5}, {'#', 3},
                                                    {'$', 3},  {'<', 1},  {'[', 2},  {'/', 2},  {'.', 3}, {'+', 2},
                                                    {'=', 1},  {'@', 1},  {'%', 1},  {'&', 1}}};
constexpr std::array<SignWeight, 16> innerSigns = {{{'.', 18}, {',', 12}, {'-', 22}, {'\'', 12}, {'/', 10}, {':', 5},
                                                    {'(', 2},  {')', 2},  {'&', 2},  {'+', 1},   {'@', 1},  {'%', 1},
                                                    {'=', 1},  {'_', 1},  {'"', 1},  {';', 3}}};
constexpr std::array<SignWeight, 13> lastSigns = {{{',', 30}, {'.', 30}, {':', 8}, {';', 4}, {'!', 3}, {'?', 3},
                                                   {')', 6},  {'"', 4},  {'\'', 2}, {'%', 2}, {'-', 2}, {'*', 1},
                                                   {']', 1}}};
constexpr double listedSignsPart = 0.9;

// The third and later bytes of a run: signs (all of the group's share on
// these), zeros and nines, and a little of everything else.
constexpr std::array<SignWeight, 14> repeatSigns = {{{'.', 30}, {'-', 25}, {'=', 10}, {'*', 8}, {'_', 8}, {'#', 3},
                                                     {'~', 2},  {'+', 2},  {'/', 1},  {'!', 1}, {'?', 1}, {':', 1},
                                                     {'>', 1},  {'<', 1}}};
constexpr std::array<double, 10> repeatDigitWeights = {40, 6, 6, 5, 5, 6, 5, 5, 5, 17};
// clang-format on
constexpr double repeatSignShare = 0.75;
constexpr double repeatDigitShare = 0.2;
constexpr double repeatLetterShare = 0.04;
constexpr double repeatOtherShare = 0.01;

// Byte 127 is no character of a text at all.
constexpr double deleteShare = 1e-6;

Group groupOf(unsigned code) {
  if (code >= 'a' && code <= 'z') return lowerCase;
  if (code >= 'A' && code <= 'Z') return upperCase;
  if (code >= '0' && code <= '9') return digit;
  if (code < 127) return sign;
  if (isAccentedLetter(code)) return accented;
  return rare;
}

void addSigns(std::array<double, codeCount>& shares, double share, std::span<const SignWeight> signs) {
  double total = 0;
  for (const SignWeight& listed : signs) total += listed.weight;
  for (const SignWeight& listed : signs)
    shares[static_cast<unsigned char>(listed.sign)] += share * listed.weight / total;
}

template <std::size_t count>
void addDigits(std::array<double, codeCount>& shares, double share, const std::array<double, count>& weights) {
  double total = 0;
  for (const double weight : weights) total += weight;
  for (std::size_t value = 0; value < weights.size(); ++value) shares['0' + value] += share * weights[value] / total;
}

void normalize(std::array<double, codeCount>& shares) {
  shares[127] = deleteShare;
  double total = 0;
  for (unsigned code = highestKept + 1; code < codeCount; ++code) total += shares[code];
  for (double& share : shares) share /= total;
}

// The probability of every code at one place of a word, summing to 1 over 33 to 255.
std::array<double, codeCount> placeShares(const std::array<double, groupCount>& groups,
                                          std::span<const SignWeight> signs) {
  std::array<double, codeCount> shares{};
  double letterTotal = 0;
  for (const double perMille : letterPerMille) letterTotal += perMille;
  for (std::size_t letter = 0; letter < letterPerMille.size(); ++letter) {
    shares['a' + letter] = groups[lowerCase] * letterPerMille[letter] / letterTotal;
    shares['A' + letter] = groups[upperCase] * letterPerMille[letter] / letterTotal;
  }
  addDigits(shares, groups[digit], digitWeights);

  std::size_t signCount = 0;
  for (unsigned code = highestKept + 1; code < 127; ++code) signCount += groupOf(code) == sign ? 1 : 0;
  for (unsigned code = highestKept + 1; code < 127; ++code)
    if (groupOf(code) == sign) shares[code] += groups[sign] * (1 - listedSignsPart) / static_cast<double>(signCount);
  addSigns(shares, groups[sign] * listedSignsPart, signs);

  std::array<double, codeCount> accentWeights{};
  for (unsigned code = 128; code < codeCount; ++code)
    if (isAccentedLetter(code)) accentWeights[code] = accentedFloorPerMille;
  const double capitalPart = groups[upperCase] / (groups[lowerCase] + groups[upperCase]);
  for (const AccentedLetter& letter : commonAccented) {
    accentWeights[letter.code] += letter.perMille;
    if (letter.capital != 0) accentWeights[letter.capital] += letter.perMille * capitalPart;
  }
  double accentTotal = 0;
  for (const double weight : accentWeights) accentTotal += weight;
  for (unsigned code = 128; code < codeCount; ++code)
    shares[code] += groups[accented] * accentWeights[code] / accentTotal;

  std::size_t rareCount = 0;
  for (unsigned code = 128; code < codeCount; ++code) rareCount += groupOf(code) == rare ? 1 : 0;
  for (unsigned code = 128; code < codeCount; ++code)
    if (groupOf(code) == rare) shares[code] = groups[rare] / static_cast<double>(rareCount);
  normalize(shares);
  return shares;
}

std::array<double, codeCount> repeatShares() {
  std::array<double, codeCount> shares{};
  addSigns(shares, repeatSignShare, repeatSigns);
  addDigits(shares, repeatDigitShare, repeatDigitWeights);
  std::size_t others = 0;
  for (unsigned code = highestKept + 1; code < codeCount; ++code) {
    const Group group = groupOf(code);
    if (group == lowerCase || group == upperCase)
      shares[code] = repeatLetterShare / 52;
    else if (shares[code] == 0)
      ++others;
  }
  for (unsigned code = highestKept + 1; code < codeCount; ++code)
    if (groupOf(code) != lowerCase && groupOf(code) != upperCase && shares[code] == 0)
      shares[code] = repeatOtherShare / static_cast<double>(others);
  normalize(shares);
  return shares;
}

// log Γ(x) for x > 0: raised to 8 or more, then Stirling's series.
double logGamma(double x) {
  double raised = 1;
  for (; x < 8; x += 1) raised *= x;
  const double inverse = 1 / x;
  const double inverseSquare = inverse * inverse;
  constexpr double halfLogTwoPi = 0.91893853320467274178;
  const double stirling = (x - 0.5) * std::log(x) - x + halfLogTwoPi +
                          inverse * (1.0 / 12 - inverseSquare * (1.0 / 360 - inverseSquare / 1260));
  return raised == 1 ? stirling : stirling - std::log(raised);
}

using PlaceShares = std::array<std::array<double, codeCount>, wordPlaceCount>;

// The counts up to which what a count adds is looked up, not worked out.
constexpr std::uint32_t tabledCounts = 7;
// The counts from which it is worked out from the count's own logarithms,
// by the series of log Γ(n + α) − log Γ(n) in 1/n: within a hundredth for
// every α of the model.
constexpr std::uint32_t seriesCounts = 16;

// What a count n of a code with parameter α adds, log Γ(n + α) − log Γ(α),
// for n from seriesCounts on.
double seriesTerm(const CountedBytes::Counted& counted, double alpha, double logGammaAlpha) {
  const double inverse = 1.0 / counted.count;
  const double a = alpha;
  const double series = inverse * (a * (a - 1) / 2 - inverse * (a * (2 * a - 1) * (a - 1) / 12 -
                                                                inverse * (a * a * (a - 1) * (a - 1) / 12)));
  return counted.logGammaCount + a * counted.logCount + series - logGammaAlpha;
}

// A text's reading: the Dirichlet parameters of every place and code, with
// what a count of them adds (log Γ(n + α) − log Γ(α), for one byte log α).
class TextReading {
 public:
  explicit TextReading(const PlaceShares& shares) {
    for (std::size_t place = 0; place < wordPlaceCount; ++place)
      for (std::size_t code = 0; code < codeCount; ++code) {
        const double alpha = concentration * shares[place][code];
        alpha_[place][code] = alpha;
        logGammaAlpha_[place][code] = alpha > 0 ? logGamma(alpha) : 0;
        double rising = 0;
        for (std::size_t count = 1; count <= tabledCounts; ++count) {
          // NOLINTNEXTLINE(bugprone-narrowing-conversions): minus infinity is a double, no value out of range
          rising += alpha > 0 ? std::log(alpha + static_cast<double>(count - 1)) : minusInfinity;
          tabled_[count - 1][place][code] = rising;
        }
      }
  }

  // The parameters of this reading or `other`, whichever is the larger:
  // a reading no likelihood of the two ever passes.
  TextReading largest(const TextReading& other) const {
    PlaceShares shares{};
    for (std::size_t place = 0; place < wordPlaceCount; ++place)
      for (std::size_t code = 0; code < codeCount; ++code)
        shares[place][code] = std::max(alpha_[place][code], other.alpha_[place][code]) / concentration;
    return TextReading(shares);
  }

  double logLikelihood(const CountedBytes& counts, int shift) const {
    if (counts.lowestCode() - shift <= static_cast<int>(highestKept)) return minusInfinity;
    double sum = counts.placeTerms();
    for (const CountedBytes::Counted& counted : counts.counted()) {
      const std::size_t place = counted.place;
      const auto code = static_cast<std::size_t>(counted.code - shift);
      const double alpha = alpha_[place][code];
      if (counted.count <= tabledCounts)
        sum += tabled_[counted.count - 1][place][code];
      else if (counted.count >= seriesCounts)
        sum += seriesTerm(counted, alpha, logGammaAlpha_[place][code]);
      else
        sum += logGamma(counted.count + alpha) - logGammaAlpha_[place][code];
    }
    return sum;
  }

 private:
  PlaceShares alpha_{};
  PlaceShares logGammaAlpha_{};
  std::array<PlaceShares, tabledCounts> tabled_{};
};

TextReading textReading(const GroupShares& groups) {
  const std::array<std::span<const SignWeight>, wordPlaces> signs = {aloneSigns, firstSigns, innerSigns, lastSigns};
  PlaceShares shares{};
  for (std::size_t place = 0; place < wordPlaces; ++place) shares[place] = placeShares(groups[place], signs[place]);
  shares[static_cast<std::size_t>(WordPlace::repeat)] = repeatShares();
  return TextReading(shares);
}

const TextReading& mixedCase() {
  static const TextReading reading = textReading(mixedCaseShares);
  return reading;
}
const TextReading& smallLetters() {
  static const TextReading reading = textReading(smallLettersShares);
  return reading;
}
const TextReading& capitals() {
  static const TextReading reading = textReading(capitalsShares);
  return reading;
}
const TextReading& anyCase() {
  static const TextReading reading = mixedCase().largest(smallLetters()).largest(capitals());
  return reading;
}

// Junk: every code from `lowest` to `highest` alike, wherever it stands.
double uniformLogLikelihood(const CountedBytes& counts, unsigned lowest, unsigned highest) {
  double bytes = 0;
  for (const CountedBytes::Counted& counted : counts.counted()) {
    if (counted.code < lowest || counted.code > highest) return minusInfinity;
    bytes += counted.count;
  }
  return -bytes * std::log(static_cast<double>(highest - lowest + 1));
}

}  // namespace

CountedBytes::CountedBytes(const PlaceCounts& counts) {
  for (std::size_t place = 0; place < wordPlaceCount; ++place) {
    double placeBytes = 0;
    for (std::size_t code = 0; code < codeCount; ++code) {
      const std::uint32_t count = counts[place][code];
      if (count == 0) continue;
      const bool byTheSeries = count >= seriesCounts;
      counted_.push_back({static_cast<std::uint8_t>(place), static_cast<std::uint8_t>(code), count,
                          byTheSeries ? std::log(static_cast<double>(count)) : 0, byTheSeries ? logGamma(count) : 0});
      lowestCode_ = std::min(lowestCode_, static_cast<int>(code));
      placeBytes += count;
    }
    if (placeBytes > 0) placeTerms_ += logGamma(concentration) - logGamma(concentration + placeBytes);
  }
}

double textLogLikelihood(const CountedBytes& counts, int shift) {
  return std::max({mixedCase().logLikelihood(counts, shift), smallLetters().logLikelihood(counts, shift),
                   capitals().logLikelihood(counts, shift)});
}

double textLogLikelihoodBound(const CountedBytes& counts, int shift) { return anyCase().logLikelihood(counts, shift); }

double junkLogLikelihood(const CountedBytes& counts) {
  constexpr unsigned highestAscii = 126;
  return std::max(uniformLogLikelihood(counts, highestKept + 1, codeCount - 1),
                  uniformLogLikelihood(counts, highestKept + 1, highestAscii));
}

}  // namespace batch
