#pragma once
// The one way the unit tests catch a run-time failure:
// EXPECT_EQ(failureOf([&] { ... }), FailureKind::overflow) << context.

#include <optional>

#include "runtime/failure.h"

namespace testing_support {

// The failure `action` raises; none when it raises nothing.
template <class Action>
std::optional<runtime::FailureKind> failureOf(Action&& action) {
  try {
    action();
  } catch (const runtime::RunFailure& failure) {
    return failure.kind;
  }
  return std::nullopt;
}

}  // namespace testing_support
