#pragma once
// The other processes of this process's job (its process group) that may
// hold the terminal after it: a pager at the other end of a pipe. The
// process's own ancestors (a subshell that waits for it) are left out.

#include <vector>

#include "machine/host/life/unique_fd.h"

namespace machine::host {

class JobPeers {
 public:
  // Looks the peers up in /proc, each as a descriptor that tells its end.
  JobPeers();

  // Whether any was found that can be waited on.
  bool any() const { return !ends_.empty(); }
  // Sleeps up to `timeoutMs`, or until a peer ends or a signal arrives;
  // false once every peer has ended.
  bool anyLeftAfter(int timeoutMs);

 private:
  std::vector<UniqueFd> ends_;
};

}  // namespace machine::host
