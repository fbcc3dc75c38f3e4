// Runs a program on a machine whose file systems refuse some file calls:
// unnamed files (every open asking for one fails with EOPNOTSUPP, as on a
// file system without them), locks (every flock fails with the error
// given, as on a network file system without a lock service), or both.
// For the end-to-end tests of the named pending file and of the backup.
//
//   refused_file_calls [--unnamed] [--locks=ENOLCK|EOPNOTSUPP] PROGRAM [ARGUMENT...]
//
// Exit code 125 when the refusal cannot be installed on this machine.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned thisArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned thisArchitecture = 0;
#endif

// O_TMPFILE is its own bit together with O_DIRECTORY; the bit alone marks the request.
constexpr unsigned unnamedBit = O_TMPFILE & ~O_DIRECTORY;

bool refuse(bool unnamed, int lockError) {
  if (thisArchitecture == 0) return false;
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (lockError != 0) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_flock, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(lockError)));
  }
  if (unnamed) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3));
    // The low half of the flags argument of openat(directory, name, flags, mode).
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamedBit, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool unnamed = false;
  int lockError = 0;
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    if (std::strcmp(argv[first], "--unnamed") == 0) {
      unnamed = true;
    } else if (std::strcmp(argv[first], "--locks=ENOLCK") == 0) {
      lockError = ENOLCK;
    } else if (std::strcmp(argv[first], "--locks=EOPNOTSUPP") == 0) {
      lockError = EOPNOTSUPP;
    } else {
      break;
    }
  }
  if (first >= argc || (!unnamed && lockError == 0)) {
    std::fputs("usage: refused_file_calls [--unnamed] [--locks=ENOLCK|EOPNOTSUPP] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (!refuse(unnamed, lockError)) {
    std::perror("refused_file_calls: cannot refuse the calls here");
    return 125;
  }
  ::execv(argv[first], argv + first);
  std::perror("refused_file_calls: exec");
  return 127;
}
