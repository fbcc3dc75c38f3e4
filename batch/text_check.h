#pragma once
// The check that a decryption reads as text with the key sum it is given:
// the key finder fed the lines as they are read, asked before the first
// bytes of the result are stored, so that a wrong key writes nothing.

#include <optional>
#include <string>
#include <string_view>

#include "batch/key_finder.h"
#include "batch/line_transform.h"

namespace batch {

class TextCheck final : public LineWatch {
 public:
  explicit TextCheck(int keySum) : keySum_(keySum) {}

  void addLine(std::string_view line) override { finder_.addLine(line); }
  bool letsThrough() override;

  // Why the text was held back: "does not read as text with key sum 8 (it
  // reads best with key sum 13)".
  std::string refusal() const;

 private:
  int keySum_;
  KeyFinder finder_;
  std::optional<KeyCheck> checked_;
};

}  // namespace batch
