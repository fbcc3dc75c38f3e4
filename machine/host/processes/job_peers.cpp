/*
 * Takes one snapshot of /proc at construction, picks from it the processes that share this
 * process's group, and keeps a descriptor for each that could be opened. Processes that join the
 * group later are not seen. Waiting then works on those descriptors alone, and the set only
 * shrinks as peers end.
 */
#include "machine/host/processes/job_peers.h"

#include <dirent.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "machine/host/processes/process_end_fd.h"

namespace machine::host {

namespace {

struct Lineage {
  pid_t parent;
  pid_t group;
};

// The parent and process group of every process /proc shows.
std::map<pid_t, Lineage> processes() {
  std::map<pid_t, Lineage> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not wholly a positive number, such as "." or "self".
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::FILE* stat = std::fopen(path, "re");
    if (stat == nullptr) continue;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // "pid (name) state parent group ...": the name may hold blanks and parentheses.
    const char* afterName = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    int parent = 0;
    int group = 0;
    // Parsing from the last ')' makes "7 (a) b) S 3 5" give parent 3 and group 5. A process that
    // ended before its line was read is left out.
    if (afterName != nullptr && std::sscanf(afterName + 1, " %c %d %d", &state, &parent, &group) == 3)
      found[static_cast<pid_t>(pid)] = {parent, group};
  }
  ::closedir(proc);
  return found;
}

}  // namespace

JobPeers::JobPeers() {
  const std::map<pid_t, Lineage> all = processes();
  std::set<pid_t> ancestors;
  // Climbs from the parent towards pid 1. A failed insert means the pid was already met, which
  // ends the loop should the snapshot, not read at one instant, contain a cycle.
  for (pid_t pid = ::getppid(); pid > 1 && ancestors.insert(pid).second;) {
    const auto entry = all.find(pid);
    if (entry == all.end()) break;
    pid = entry->second.parent;
  }
  const pid_t self = ::getpid();
  const pid_t group = ::getpgrp();
  for (const auto& [pid, lineage] : all) {
    if (pid == self || lineage.group != group || ancestors.count(pid) != 0) continue;
    UniqueFd end(processEndFd(pid));
    if (end.get() >= 0) ends_.push_back(std::move(end));
  }
}

bool JobPeers::anyLeftAfter(int timeoutMs) {
  std::vector<pollfd> watched;
  for (const UniqueFd& end : ends_) watched.push_back({end.get(), POLLIN, 0});
  // A timeout (0) or a signal (-1) leaves `ends_` as it was, so the answer is then still true if
  // peers remain.
  if (::poll(watched.data(), watched.size(), timeoutMs) > 0) {
    std::vector<UniqueFd> left;
    // `watched` was filled in the order of `ends_`, so index i names the same peer in both.
    for (std::size_t i = 0; i < watched.size(); ++i)
      if ((watched[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) == 0) left.push_back(std::move(ends_[i]));
    ends_ = std::move(left);
  }
  return !ends_.empty();
}

}  // namespace machine::host
