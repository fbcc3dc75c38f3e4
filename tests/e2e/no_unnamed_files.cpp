// Runs a program on a machine whose file systems refuse unnamed files:
// every open asking for one fails with EOPNOTSUPP, as on a file system
// without them. For the end-to-end tests of the named pending file.
//
//   no_unnamed_files PROGRAM [ARGUMENT...]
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

bool refuseUnnamedFiles() {
  if (thisArchitecture == 0) return false;
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      // The low half of the flags argument of openat(directory, name, flags, mode).
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamedBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: no_unnamed_files PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (!refuseUnnamedFiles()) {
    std::perror("no_unnamed_files: cannot refuse unnamed files here");
    return 125;
  }
  ::execv(argv[1], argv + 1);
  std::perror("no_unnamed_files: exec");
  return 127;
}
