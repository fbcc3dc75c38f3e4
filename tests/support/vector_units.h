#pragma once
// The vector units this processor has, for tests that run a fast path in
// each and compare it with the portable one.

#include <vector>

#include "runtime/vector_unit.h"

namespace testing_support {

// Every unit up to the widest there is, the portable one first.
inline std::vector<runtime::VectorUnit> vectorUnits() {
  std::vector<runtime::VectorUnit> units;
  for (const auto unit : {runtime::VectorUnit::portable, runtime::VectorUnit::avx2, runtime::VectorUnit::avx512})
    if (unit <= runtime::widestVectorUnit()) units.push_back(unit);
  return units;
}

// `unit` in use for the scope; the widest again after it.
class VectorUnitInUse {
 public:
  explicit VectorUnitInUse(runtime::VectorUnit unit) { runtime::useVectorUnit(unit); }
  ~VectorUnitInUse() { runtime::useVectorUnit(runtime::widestVectorUnit()); }
  VectorUnitInUse(const VectorUnitInUse&) = delete;
  VectorUnitInUse& operator=(const VectorUnitInUse&) = delete;
};

}  // namespace testing_support
