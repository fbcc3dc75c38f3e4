#pragma once
// A job's output written on a thread of its own, one block behind: while a
// block goes to the file, the job reads and shifts the next. The thread is
// the worker's, started at its first use and kept from file to file.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace batch {

class WriteBehind {
 public:
  using Write = std::function<bool(std::string_view bytes)>;

  WriteBehind() = default;
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits for the block before, then hands over a copy of `bytes` to `write`.
  // False when a block before failed: nothing more is written then.
  bool hand(std::string_view bytes, const Write& write);
  // Waits for the block in flight; false when any block failed. Clears the failure for the next file.
  bool drain();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::vector<char> block_;
  std::size_t blockBytes_ = 0;
  const Write* write_ = nullptr;
  bool busy_ = false;
  bool failed_ = false;
  bool ending_ = false;
};

}  // namespace batch
