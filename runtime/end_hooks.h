#pragma once
// The steps every way out of the program takes before it ends, run in the
// order they were added.

#include <functional>
#include <utility>
#include <vector>

namespace runtime {

class EndHooks {
 public:
  void add(std::function<void()> hook) { hooks_.push_back(std::move(hook)); }
  void runAll() const {
    for (const auto& hook : hooks_) hook();
  }

 private:
  std::vector<std::function<void()>> hooks_;
};

}  // namespace runtime
