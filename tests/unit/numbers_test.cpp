/*
 * Checks the conversion of a double to a 16-bit integer: ties go to the even neighbour, and NaN or
 * a rounded value outside -32768 to 32767 raises overflow.
 */
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "runtime/failure.h"
#include "tests/unit/failure_of.h"

namespace runtime {
namespace {

TEST(ToInteger16, RoundsTiesToEvenAndFailsOutsideTheRange) {
  const struct {
    double value;
    std::optional<std::int16_t> result;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-0.5, 0},
      {0.49999999999999994, 0},
      {2.5000000001, 3},
      {-3.5, -4},
      {32767.49, 32767},
      {-32768.5, -32768},
      {32767.5, std::nullopt},
      {-32768.51, std::nullopt},
      {1e10, std::nullopt},
      {NAN, std::nullopt},
  };
  for (const auto& c : cases) {
    // A case without a result expects the failure: -32768.5 ties to -32768 and fits, 32767.5 ties
    // to 32768 and does not.
    if (c.result) {
      EXPECT_EQ(toInteger16(c.value), *c.result) << c.value;
      continue;
    }
    EXPECT_EQ(testing_support::failureOf([&] { toInteger16(c.value); }), FailureKind::overflow) << c.value;
  }
}

}  // namespace
}  // namespace runtime
