#pragma once
// A property that a fuzz target found broken: said on stderr, then abort,
// which the fuzzer records as a crash with its input.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", property);
  std::abort();
}

}  // namespace fuzz
