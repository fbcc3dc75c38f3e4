#pragma once
// The vector unit the line cipher and the line scan take their steps in:
// sixteen bytes a step on every target (WebAssembly too), and on an x86-64
// processor that has them, 32 bytes (AVX2) or 64 (AVX-512), chosen once at
// run time. A test may narrow the choice, so that every path runs on one
// processor and is compared with the portable one.

#include <atomic>
#include <cstdint>

namespace runtime {

enum class VectorUnit : std::uint8_t { portable, avx2, avx512 };  // narrowest first

// The widest unit this processor has and its system keeps the state of.
inline VectorUnit widestVectorUnit() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();  // a caller may run before the constructors that set it up
  if (!__builtin_cpu_supports("bmi2")) return VectorUnit::portable;
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) return VectorUnit::avx512;
  if (__builtin_cpu_supports("avx2")) return VectorUnit::avx2;
#endif
  return VectorUnit::portable;
}

namespace detail {
inline std::atomic<VectorUnit>& vectorUnitInUse() {
  static std::atomic<VectorUnit> unit{widestVectorUnit()};
  return unit;
}
}  // namespace detail

// The unit the cipher and the scan use now.
inline VectorUnit vectorUnit() { return detail::vectorUnitInUse().load(std::memory_order_relaxed); }

// Narrows the unit to `unit`, or to the widest there is; for tests.
inline void useVectorUnit(VectorUnit unit) {
  const VectorUnit widest = widestVectorUnit();
  detail::vectorUnitInUse().store(unit < widest ? unit : widest, std::memory_order_relaxed);
}

}  // namespace runtime
