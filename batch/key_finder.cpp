#include "batch/key_finder.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "textfile/line_framing.h"
#include "transform/line_cipher.h"

namespace batch {

namespace {

using transform::highestKept;
using transform::lastPosition;

// The position's own part of the shift for every index of a line, read off
// the cipher itself.
const std::array<unsigned char, lastPosition>& positionParts() {
  static const std::array<unsigned char, lastPosition> parts = [] {
    std::array<unsigned char, lastPosition> found{};
    for (std::size_t index = 0; index < lastPosition; ++index)
      found[index] = static_cast<unsigned char>(transform::positionShift(static_cast<int>(index) + 1, 0));
    return found;
  }();
  return parts;
}

// The file's bytes, one block.
class BytesSource final : public textfile::BlockSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  std::span<const char> readBlock(std::span<char>) override {
    const std::span<const char> block(bytes_.data(), bytes_.size());
    bytes_ = {};
    return block;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

// Every reading's likelihood, for the key sums up to the highest that keeps
// the moved bytes above 32. Worked out in full for the best two key sums
// and the one asked for; each other reading holds a bound no less than its
// likelihood and below the second best, which no verdict tells from it.
struct KeyFinder::Readings {
  bool anyMoved = false;
  int highestDecrypting = -1;  // below 0: no key sum decrypts the file
  std::array<double, keySumCount> keySums{};
  double plain = minusInfinity;
  double junk = minusInfinity;

  // The best key sum but `except`, none when there is no other.
  std::optional<int> bestKeySum(std::optional<int> except = std::nullopt) const {
    std::optional<int> best;
    for (int keySum = 0; keySum <= highestDecrypting; ++keySum)
      if (keySum != except && (!best || keySums[keySum] > keySums[*best])) best = keySum;
    return best;
  }
};

void KeyFinder::addLine(std::string_view line) {
  if (!sawLine_) {
    firstLine_ = line;
    sawLine_ = true;
  }
  if (sampleFull()) return;
  if (line.size() > lastPosition) {
    lineTooLong_ = true;
    return;
  }
  sampledBytes_ += line.size();
  if (!firstSight(std::hash<std::string_view>{}(line))) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const unsigned char* parts = positionParts().data();
  const std::size_t size = line.size();
  // The two bytes before this one: moved or not, and their codes lowered
  // and as they stand. A run of one code is one in the text decrypted, so
  // lowered; not as the bytes stand.
  bool movedBefore = false, movedTwoBefore = false;
  unsigned loweredBefore = 0, loweredTwoBefore = 0, rawBefore = 0, rawTwoBefore = 0;
  bool moved = size > 0 && bytes[0] > highestKept;
  for (std::size_t i = 0; i < size; ++i) {
    const bool movedAfter = i + 1 < size && bytes[i + 1] > highestKept;
    if (moved) {
      const unsigned raw = bytes[i];
      const unsigned lowered = raw - parts[i];  // 23 at least: below 33, no key sum decrypts the file
      // Bitwise, not short-circuit: no branch for the processor to guess wrong a byte at a time.
      const bool inRun = movedBefore & movedTwoBefore;
      const bool loweredRepeats = inRun & (lowered == loweredBefore) & (loweredBefore == loweredTwoBefore);
      const bool rawRepeats = inRun & (raw == rawBefore) & (rawBefore == rawTwoBefore);
      ++lowered_[static_cast<std::size_t>(wordPlaceOf(movedBefore, movedAfter, loweredRepeats))][lowered];
      ++asRead_[static_cast<std::size_t>(wordPlaceOf(movedBefore, movedAfter, rawRepeats))][raw];
      loweredTwoBefore = std::exchange(loweredBefore, lowered);
      rawTwoBefore = std::exchange(rawBefore, raw);
    }
    movedTwoBefore = std::exchange(movedBefore, moved);
    moved = movedAfter;
  }
}

bool KeyFinder::firstSight(std::size_t hash) {
  hash += hash == 0 ? 1 : 0;
  if (2 * (lineHashCount_ + 1) > lineHashes_.size()) {
    std::vector<std::size_t> grown(std::max<std::size_t>(64, 2 * lineHashes_.size()));
    for (const std::size_t held : lineHashes_)
      if (held != 0) {
        std::size_t slot = held & (grown.size() - 1);
        while (grown[slot] != 0) slot = (slot + 1) & (grown.size() - 1);
        grown[slot] = held;
      }
    lineHashes_ = std::move(grown);
  }
  std::size_t slot = hash & (lineHashes_.size() - 1);
  for (; lineHashes_[slot] != 0; slot = (slot + 1) & (lineHashes_.size() - 1))
    if (lineHashes_[slot] == hash) return false;
  lineHashes_[slot] = hash;
  ++lineHashCount_;
  return true;
}

KeyFinder::Readings KeyFinder::readings(std::optional<int> workedOut) const {
  Readings found;
  if (lineTooLong_) return found;
  const CountedBytes lowered(lowered_);
  if (lowered.empty()) {
    found.highestDecrypting = keySumCount - 1;
    return found;
  }
  found.anyMoved = true;
  found.highestDecrypting = std::min(keySumCount - 1, lowered.lowestCode() - static_cast<int>(highestKept) - 1);

  // The key sums by their bounds, best first, worked out until the next
  // bound falls below the second best worked out: no later one can be
  // either of the best two.
  std::vector<int> byBound;
  for (int keySum = 0; keySum <= found.highestDecrypting; ++keySum) {
    found.keySums[static_cast<std::size_t>(keySum)] = textLogLikelihoodBound(lowered, keySum);
    byBound.push_back(keySum);
  }
  std::sort(byBound.begin(), byBound.end(), [&](int left, int right) {
    return found.keySums[static_cast<std::size_t>(left)] > found.keySums[static_cast<std::size_t>(right)];
  });
  std::array<double, 2> bestTwo = {minusInfinity, minusInfinity};
  for (const int keySum : byBound) {
    double& likelihood = found.keySums[static_cast<std::size_t>(keySum)];
    const bool asked = keySum == workedOut;
    if (likelihood < bestTwo[1] && !asked) continue;
    likelihood = textLogLikelihood(lowered, keySum);
    if (likelihood > bestTwo[0])
      bestTwo = {likelihood, bestTwo[0]};
    else
      bestTwo[1] = std::max(bestTwo[1], likelihood);
  }
  // The bytes as they stand: worked out only where they may come near the best two.
  const CountedBytes asRead(asRead_);
  found.junk = junkLogLikelihood(asRead);
  found.plain = textLogLikelihoodBound(asRead, 0);
  if (found.plain >= std::max(bestTwo[1], found.junk)) found.plain = textLogLikelihood(asRead, 0);
  return found;
}

KeyFinding KeyFinder::finding() const { return judged(readings()); }

KeyFinding KeyFinder::judged(const Readings& read) const {
  using Verdict = KeyFinding::Verdict;
  KeyFinding found;
  const auto withFirstLine = [&](KeyFinding finding) {
    finding.firstLine = transform::decryptLine(firstLine_, static_cast<float>(finding.keySum));
    return finding;
  };
  if (read.highestDecrypting < 0) return found;
  if (!read.anyMoved) {
    found.verdict = Verdict::everyKeyAlike;
    return withFirstLine(found);
  }
  found.keySum = *read.bestKeySum();
  found.runnerUp = read.bestKeySum(found.keySum);
  const double best = read.keySums[static_cast<std::size_t>(found.keySum)];
  // NOLINTNEXTLINE(bugprone-narrowing-conversions): minus infinity is a double, no value out of range
  const double nextKey = found.runnerUp ? read.keySums[static_cast<std::size_t>(*found.runnerUp)] : minusInfinity;
  found.leadNats = best - std::max({nextKey, read.plain, read.junk});
  // No key sum named where the file, as it stands, reads far better than with any.
  if (found.leadNats >= sureLeadNats)
    found.verdict = Verdict::sure;
  else if (std::max(read.plain, read.junk) - best >= sureLeadNats)
    found.verdict = read.plain >= read.junk ? Verdict::plainText : Verdict::notText;
  else
    found.verdict = Verdict::unsure;
  return found.verdict == Verdict::sure || found.verdict == Verdict::unsure ? withFirstLine(found) : found;
}

KeyCheck KeyFinder::check(int keySum) const {
  using Rival = KeyCheck::Rival;
  // Most often the key sum given reads far better than every bound of the
  // others: then nothing else needs working out.
  if (const std::optional<bool> reads = readsAsTextAtOnce(keySum); reads && *reads) return {};
  const Readings read = readings(keySum);
  if (!read.anyMoved && read.highestDecrypting >= 0) return {};
  KeyCheck checked;
  const bool decrypts = keySum <= read.highestDecrypting;
  const std::optional<int> other = read.bestKeySum(decrypts ? std::optional<int>(keySum) : std::nullopt);
  double rival = minusInfinity;
  if (other) {
    rival = read.keySums[static_cast<std::size_t>(*other)];
    checked.rival = Rival::keySum;
    checked.rivalKeySum = *other;
  }
  if (read.plain > rival) {
    rival = read.plain;
    checked.rival = Rival::plainText;
  }
  if (read.junk > rival) {
    rival = read.junk;
    checked.rival = Rival::junk;
  }
  if (read.highestDecrypting < 0) checked.rival = Rival::none;
  checked.readsAsText = decrypts && rival - read.keySums[static_cast<std::size_t>(keySum)] < refusalLeadNats;
  return checked;
}

std::optional<bool> KeyFinder::readsAsTextAtOnce(int keySum) const {
  if (lineTooLong_) return std::nullopt;
  const CountedBytes lowered(lowered_);
  if (lowered.empty()) return true;
  const double given = textLogLikelihood(lowered, keySum);
  if (given == minusInfinity) return std::nullopt;
  const double enough = given + refusalLeadNats;
  const CountedBytes asRead(asRead_);
  if (junkLogLikelihood(asRead) >= enough || textLogLikelihoodBound(asRead, 0) >= enough) return std::nullopt;
  for (int other = 0; other < keySumCount; ++other)
    if (other != keySum && textLogLikelihoodBound(lowered, other) >= enough) return std::nullopt;
  return true;
}

KeyFinding findKey(std::string_view fileBytes) {
  BytesSource source(fileBytes);
  textfile::LineFraming lines(source, {}, true);
  KeyFinder finder;
  std::string_view line;
  for (textfile::LineFraming::Outcome outcome;
       !finder.sampleFull() && (outcome = lines.readLine(line)) != textfile::LineFraming::Outcome::end;) {
    if (outcome == textfile::LineFraming::Outcome::tooLong) return {};
    finder.addLine(line);
  }
  return finder.finding();
}

}  // namespace batch
