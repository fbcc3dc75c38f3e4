/*
 * Keeps the finder's verdict from letsThrough() for refusal() to word; before that call refusal()
 * gives an empty string.
 */
#include "batch/text_check.h"

#include "batch/key_finding_report.h"

namespace batch {

bool TextCheck::letsThrough() {
  checked_ = finder_.check(keySum_);
  return checked_->readsAsText;
}

std::string TextCheck::refusal() const { return checked_ ? refusalWords(keySum_, *checked_) : std::string(); }

}  // namespace batch
