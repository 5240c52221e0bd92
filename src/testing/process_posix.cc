// Starting programs from tests on Linux and other POSIX systems.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "testing/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Appends what can be read from the pipe now to *text; false once it has ended.
bool TakeFromPipe(int readEnd, std::string* text) {
  char buffer[65536];
  const ssize_t count = read(readEnd, buffer, sizeof buffer);
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  text->append(buffer, static_cast<size_t>(count));
  return count > 0;
}

// Milliseconds left until deadline for poll(): -1 without a deadline, 0 once it has passed.
int MillisecondsLeft(const Clock::time_point* deadline) {
  if (deadline == nullptr) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) + 1 : 0;
}

// Reads both pipes to their ends, whichever the program fills first, then closes them. A
// child still running at the deadline is killed; its pipes then end.
void CollectOutput(int outputPipe, int errorPipe, pid_t child, const Clock::time_point* deadline,
                   ProcessResult* result) {
  struct pollfd pipes[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
  std::string* texts[2] = {&result->output, &result->errors};
  int openPipes = 2;
  while (openPipes > 0) {
    const int ready = poll(pipes, 2, result->timedOut ? -1 : MillisecondsLeft(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      kill(child, SIGKILL);
      result->timedOut = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      if (!TakeFromPipe(pipes[i].fd, texts[i])) {
        close(pipes[i].fd);
        pipes[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (const auto& readEnd : pipes) {
    if (readEnd.fd >= 0) close(readEnd.fd);
  }
}

// The program's standard input as options ask, opened close-on-exec: *input is the end the
// program reads (-1 for none), *keptOpen an end this process holds until the program ends
// (-1 for none). False when it cannot be made.
bool OpenStandardInput(const ProcessOptions& options, int* input, int* keptOpen) {
  *input = -1;
  *keptOpen = -1;
  switch (options.input) {
    case StandardInput::kNullDevice:
      *input = open("/dev/null", O_RDONLY | O_CLOEXEC);
      return *input >= 0;
    case StandardInput::kFile: {
      const char* folder = getenv("TMPDIR");
      std::string name = std::string(folder != nullptr && *folder ? folder : "/tmp") +
                         "/sceneryreg-input-XXXXXX";
      *input = mkostemp(name.data(), O_CLOEXEC);
      if (*input < 0) return false;
      unlink(name.c_str());
      const ssize_t count = write(*input, options.inputBytes.data(), options.inputBytes.size());
      return count == static_cast<ssize_t>(options.inputBytes.size()) &&
             lseek(*input, 0, SEEK_SET) == 0;
    }
    case StandardInput::kPipe: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return false;
      *input = ends[0];
      *keptOpen = ends[1];
      // What fits in the pipe's buffer; tests give a few bytes.
      const ssize_t count = write(ends[1], options.inputBytes.data(), options.inputBytes.size());
      return count == static_cast<ssize_t>(options.inputBytes.size());
    }
    case StandardInput::kClosed:
      return true;
  }
  return false;
}

// Runs in the forked child: sets up its standard files, limits and folder and becomes the
// program. On failure it tells errno through startPipe and ends.
[[noreturn]] void BecomeProgram(const std::string& program, char* const* argv,
                                const std::string& workingFolder, const ProcessOptions& options,
                                int input, int outputPipe, int errorPipe, int startPipe) {
  if (input >= 0) {
    dup2(input, STDIN_FILENO);
  } else {
    close(STDIN_FILENO);
  }
  bool ready = (input < 0 || fcntl(STDIN_FILENO, F_GETFD) >= 0) &&
               dup2(outputPipe, STDOUT_FILENO) >= 0 && dup2(errorPipe, STDERR_FILENO) >= 0 &&
               (workingFolder.empty() || chdir(workingFolder.c_str()) == 0);
  if (ready && options.fileSizeLimit >= 0) {
    const rlim_t limit = static_cast<rlim_t>(options.fileSizeLimit);
    const struct rlimit fileSize = {limit, limit};
    ready = setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
  }
  // An ignored signal stays ignored in the program; a caught one takes its default action.
  (void)signal(SIGXFSZ, options.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
  if (ready) execv(program.c_str(), argv);
  const int failure = errno;
  [[maybe_unused]] const ssize_t told = write(startPipe, &failure, sizeof failure);
  _exit(127);
}

void CloseAll(std::initializer_list<int> files) {
  for (int file : files) {
    if (file >= 0) close(file);
  }
}

}  // namespace

std::string ToolPath() { return SCENERYREG_TOOL_PATH; }

ProcessResult RunProgram(const std::string& program, const std::string& argumentZero,
                         const std::vector<std::string>& arguments,
                         const std::string& workingFolder, const ProcessOptions& options) {
  ProcessResult result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argumentZero.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int input, keptOpen;
  int output[2] = {-1, -1}, errors[2] = {-1, -1}, start[2] = {-1, -1};
  if (!OpenStandardInput(options, &input, &keptOpen) || pipe2(output, O_CLOEXEC) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0 || pipe2(start, O_CLOEXEC) != 0) {
    CloseAll({input, keptOpen, output[0], output[1], errors[0], errors[1], start[0], start[1]});
    return result;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options.timeLimitSeconds);
  (void)fflush(stdout);
  (void)fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    BecomeProgram(program, argv.data(), workingFolder, options, input, output[1], errors[1],
                  start[1]);
  }
  CloseAll({input, output[1], errors[1], start[1]});
  if (child < 0) {
    CloseAll({keptOpen, output[0], errors[0], start[0]});
    return result;
  }

  if (options.whileRunning) options.whileRunning(static_cast<int>(child));
  CollectOutput(output[0], errors[0], child, options.timeLimitSeconds > 0 ? &deadline : nullptr,
                &result);
  int startFailure = 0;
  const ssize_t told = read(start[0], &startFailure, sizeof startFailure);
  close(start[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  CloseAll({keptOpen});
  if (told > 0) {
    result.exitCode = -1;
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  return result;
}

ProcessResult RunTool(const std::vector<std::string>& arguments,
                      const std::string& workingFolder, const ProcessOptions& options) {
  return RunProgram(ToolPath(), ToolPath(), arguments, workingFolder, options);
}
