// Runs a program under ptrace, counts the steps by which it changes files in
// the watched folders, and can end it with SIGKILL at any one of them, just
// before the step or just after it, as a crash or a user's kill would.
//
//   kill_at_step [--watch FOLDER]... [--kill N before|after] [--log FILE] -- PROGRAM [ARGUMENT]...
//
// A step is a system call that writes a file or changes a folder's entries:
// write, pwrite64, writev, pwritev, pwritev2, ftruncate, fallocate, fsync,
// fdatasync and sync_file_range on a file; open with O_CREAT, O_TRUNC or
// O_TMPFILE, unlink, rename, link, mkdir, rmdir and truncate of a path; each
// counted when the file or path lies in a watched folder (or is that folder).
// Under wine the program's own process does its reads, writes, cuts and
// flushes; what the wineserver does for it (making and deleting files) falls
// between two of them, so that a kill after one step and before the next meets it.
//
// Without --kill the program runs to its end. Exits with the program's status,
// or 128 + the signal that ended it. --log FILE receives one line a step: its
// number, the system call, the path, and the bytes it wrote (0 for the rest).
#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Options {
  std::vector<std::string> watched;
  long killAt = 0;  // the step to kill at; 0: none
  bool afterTheStep = false;
  std::string log;
  std::vector<char*> program;  // its arguments, null-terminated
};

[[noreturn]] void Usage() {
  (void)std::fputs(
      "usage: kill_at_step [--watch FOLDER]... [--kill N before|after] [--log FILE] "
      "-- PROGRAM [ARGUMENT]...\n",
      stderr);
  std::exit(2);
}

// The path with its links and "." and ".." resolved as far as it exists: a name that is not
// there (yet, or any more) keeps its place after its resolved folder.
std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return path;
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return path;
  return Canonical(path.substr(0, slash)) + "/" + name;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  int at = 1;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    const std::string option = argv[at];
    if (option == "--watch" && at + 1 < argc) {
      options.watched.push_back(Canonical(argv[++at]));
    } else if (option == "--kill" && at + 2 < argc) {
      options.killAt = std::strtol(argv[++at], nullptr, 10);
      const std::string when = argv[++at];
      if (options.killAt < 1 || (when != "before" && when != "after")) Usage();
      options.afterTheStep = when == "after";
    } else if (option == "--log" && at + 1 < argc) {
      options.log = argv[++at];
    } else {
      Usage();
    }
  }
  if (at + 1 >= argc) Usage();
  options.program.assign(argv + at + 1, argv + argc);
  options.program.push_back(nullptr);
  return options;
}

bool IsWatched(const Options& options, const std::string& path) {
  for (const std::string& folder : options.watched) {
    if (path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0) return true;
  }
  return false;
}

// The path that the traced process's descriptor stands for.
std::string PathOfDescriptor(pid_t process, long descriptor) {
  const std::string link = "/proc/" + std::to_string(process) + "/fd/" + std::to_string(descriptor);
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return "";
  return std::string(target, static_cast<size_t>(length));
}

// The text at address in the traced process's memory, up to its zero byte.
std::string TextAt(pid_t process, uint64_t address) {
  const std::string memory = "/proc/" + std::to_string(process) + "/mem";
  const int file = open(memory.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return "";
  std::string text;
  char piece[256];
  for (uint64_t at = address; text.size() < PATH_MAX;) {
    const ssize_t length = pread(file, piece, sizeof piece, static_cast<off_t>(at));
    if (length <= 0) break;
    const void* end = std::memchr(piece, '\0', static_cast<size_t>(length));
    if (end != nullptr) {
      text.append(piece, static_cast<const char*>(end) - piece);
      break;
    }
    text.append(piece, static_cast<size_t>(length));
    at += static_cast<uint64_t>(length);
  }
  close(file);
  return text;
}

// The path a system call's (folder descriptor, path) arguments name, as the process sees it.
std::string PathOfArguments(pid_t process, long folder, uint64_t pathAddress) {
  std::string path = TextAt(process, pathAddress);
  const std::string self = "/proc/self/";
  if (path.compare(0, self.size(), self) == 0) {
    path = "/proc/" + std::to_string(process) + "/" + path.substr(self.size());
  }
  if (path.empty() || path[0] != '/') {
    const std::string base = folder == AT_FDCWD
                                 ? Canonical("/proc/" + std::to_string(process) + "/cwd")
                                 : PathOfDescriptor(process, folder);
    path = base + "/" + path;
  }
  return Canonical(path);
}

// The system calls that may be steps.
constexpr uint32_t kChangingCalls[] = {
    SYS_write,  SYS_pwrite64, SYS_writev,   SYS_pwritev,  SYS_pwritev2, SYS_ftruncate,
    SYS_fallocate, SYS_fsync, SYS_fdatasync, SYS_sync_file_range, SYS_openat, SYS_open,
    SYS_creat,  SYS_unlink,   SYS_rmdir,    SYS_mkdir,    SYS_truncate, SYS_unlinkat,
    SYS_mkdirat, SYS_rename,  SYS_link,     SYS_renameat, SYS_renameat2, SYS_linkat,
};

// Has the system stop the process for the tracer at the calls that may be steps alone, so
// that the thousands of others (a wine process makes many) run at full speed.
bool StopOnlyAtChangingCalls() {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const uint8_t count = static_cast<uint8_t>(std::size(kChangingCalls));
  for (uint8_t i = 0; i < count; ++i) {
    // A match jumps past the remaining tests and the allowing return, to the tracing one.
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kChangingCalls[i],
                              static_cast<uint8_t>(count - i), 0));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  const sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The watched path that a system call on entry changes, or "" when it is no step.
std::string StepPath(const Options& options, pid_t process, const __ptrace_syscall_info& call) {
  const uint64_t* a = call.seccomp.args;
  const auto atPath = [&](uint64_t folder, uint64_t path) {
    return PathOfArguments(process, static_cast<long>(static_cast<int>(folder)), path);
  };
  const auto writesByFlags = [](uint64_t flags) {
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  };
  std::vector<std::string> paths;
  switch (call.seccomp.nr) {
    case SYS_write: case SYS_pwrite64: case SYS_writev: case SYS_pwritev: case SYS_pwritev2:
    case SYS_ftruncate: case SYS_fallocate: case SYS_fsync: case SYS_fdatasync:
    case SYS_sync_file_range:
      paths.push_back(PathOfDescriptor(process, static_cast<long>(a[0])));
      break;
    case SYS_openat:
      if (writesByFlags(a[2])) paths.push_back(atPath(a[0], a[1]));
      break;
    case SYS_open:
      if (writesByFlags(a[1])) paths.push_back(atPath(AT_FDCWD, a[0]));
      break;
    case SYS_creat: case SYS_unlink: case SYS_rmdir: case SYS_mkdir: case SYS_truncate:
      paths.push_back(atPath(AT_FDCWD, a[0]));
      break;
    case SYS_unlinkat: case SYS_mkdirat:
      paths.push_back(atPath(a[0], a[1]));
      break;
    case SYS_rename: case SYS_link:
      paths.push_back(atPath(AT_FDCWD, a[0]));
      paths.push_back(atPath(AT_FDCWD, a[1]));
      break;
    case SYS_renameat: case SYS_renameat2: case SYS_linkat:
      paths.push_back(atPath(a[0], a[1]));
      paths.push_back(atPath(a[2], a[3]));
      break;
    default:
      break;
  }
  for (const std::string& path : paths) {
    if (IsWatched(options, path)) return path;
  }
  return "";
}

bool WritesBytes(uint64_t call) {
  return call == SYS_write || call == SYS_pwrite64 || call == SYS_writev || call == SYS_pwritev ||
         call == SYS_pwritev2;
}

const char* NameOfCall(uint64_t call) {
  switch (call) {
    case SYS_write: return "write";
    case SYS_pwrite64: return "pwrite64";
    case SYS_writev: return "writev";
    case SYS_pwritev: return "pwritev";
    case SYS_pwritev2: return "pwritev2";
    case SYS_ftruncate: return "ftruncate";
    case SYS_fallocate: return "fallocate";
    case SYS_fsync: return "fsync";
    case SYS_fdatasync: return "fdatasync";
    case SYS_sync_file_range: return "sync_file_range";
    case SYS_openat: case SYS_open: case SYS_creat: return "open";
    case SYS_unlink: case SYS_unlinkat: return "unlink";
    case SYS_rmdir: return "rmdir";
    case SYS_mkdir: case SYS_mkdirat: return "mkdir";
    case SYS_truncate: return "truncate";
    case SYS_rename: case SYS_renameat: case SYS_renameat2: return "rename";
    case SYS_link: case SYS_linkat: return "link";
    default: return "?";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  FILE* log = options.log.empty() ? nullptr : std::fopen(options.log.c_str(), "w");
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0) {
      std::perror("kill_at_step: ptrace");
      _exit(126);
    }
    if (!StopOnlyAtChangingCalls()) {
      std::perror("kill_at_step: seccomp");
      _exit(126);
    }
    execvp(options.program[0], options.program.data());
    std::perror("kill_at_step: exec");
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return 2;
  // Threads are traced too: a thread that meets the filter's trace with no tracer would have
  // its call fail, and a step may be any thread's.
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL |
             PTRACE_O_TRACECLONE);
  long steps = 0;
  // What each thread stopped within a step is doing, between the step's entry and its exit.
  struct Step {
    bool inStep = false;
    uint64_t call = 0;
    std::string path;
  };
  std::map<pid_t, Step> threads;
  std::set<pid_t> seen;  // the threads that have stopped once
  pid_t current = child;
  bool resume = true;
  int signalToDeliver = 0;
  for (;;) {
    // Only a step is followed to its end; a process being killed takes no more requests,
    // and the wait then tells its end.
    if (resume) {
      ptrace(threads[current].inStep ? PTRACE_SYSCALL : PTRACE_CONT, current, nullptr,
             signalToDeliver);
    }
    signalToDeliver = 0;
    resume = true;
    const pid_t who = waitpid(-1, &status, __WALL);
    if (who < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (who == child) break;
      threads.erase(who);
      resume = false;  // a thread that has ended takes no more requests
      continue;
    }
    current = who;
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    const int event = status >> 16;
    // A new thread's first stop is the tracer's own, no signal of the program's.
    if (seen.insert(current).second && current != child && stop == SIGSTOP) continue;
    if (event == PTRACE_EVENT_CLONE) continue;
    if (stop != (SIGTRAP | 0x80) && event != PTRACE_EVENT_SECCOMP) {
      // An exec's event is no signal; any other stop delivers its signal.
      if (event == 0) signalToDeliver = stop;
      continue;
    }
    Step& step = threads[current];
    __ptrace_syscall_info call = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, current, sizeof call, &call) <= 0) continue;
    if (call.op == PTRACE_SYSCALL_INFO_SECCOMP) {
      step.path = StepPath(options, current, call);
      step.inStep = !step.path.empty();
      if (!step.inStep) continue;
      step.call = call.seccomp.nr;
      ++steps;
      if (steps == options.killAt && !options.afterTheStep) {
        if (log != nullptr) {
          (void)std::fprintf(log, "%ld %s %s killed\n", steps, NameOfCall(step.call),
                             step.path.c_str());
        }
        (void)kill(child, SIGKILL);
      }
    } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && step.inStep) {
      step.inStep = false;
      const int64_t written = WritesBytes(step.call) && call.exit.rval > 0 ? call.exit.rval : 0;
      if (log != nullptr) {
        (void)std::fprintf(log, "%ld %s %s %lld\n", steps, NameOfCall(step.call),
                           step.path.c_str(), static_cast<long long>(written));
      }
      if (steps == options.killAt && options.afterTheStep) (void)kill(child, SIGKILL);
    }
  }
  if (log != nullptr) (void)std::fclose(log);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 2;
}
