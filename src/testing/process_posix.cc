// Starting programs from tests on Linux and other POSIX systems.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testing/process.h"

namespace {

// Appends what can be read from the pipe now to *text; false once it has ended.
bool TakeFromPipe(int readEnd, std::string* text) {
  char buffer[65536];
  const ssize_t count = read(readEnd, buffer, sizeof buffer);
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  text->append(buffer, static_cast<size_t>(count));
  return count > 0;
}

// Reads both pipes to their ends, whichever the program fills first, then closes them.
void CollectOutput(int outputPipe, int errorPipe, ProcessResult* result) {
  struct pollfd pipes[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
  std::string* texts[2] = {&result->output, &result->errors};
  int openPipes = 2;
  while (openPipes > 0) {
    if (poll(pipes, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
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

// Runs in the forked child: sets up its standard files and folder and becomes
// the program. On failure it tells errno through startPipe and ends.
[[noreturn]] void BecomeProgram(const std::string& program, char* const* argv,
                                const std::string& workingFolder, int outputPipe, int errorPipe,
                                int startPipe) {
  const int input = open("/dev/null", O_RDONLY);
  if (input >= 0 && dup2(input, STDIN_FILENO) >= 0 && dup2(outputPipe, STDOUT_FILENO) >= 0 &&
      dup2(errorPipe, STDERR_FILENO) >= 0 &&
      (workingFolder.empty() || chdir(workingFolder.c_str()) == 0)) {
    execv(program.c_str(), argv);
  }
  const int failure = errno;
  [[maybe_unused]] const ssize_t told = write(startPipe, &failure, sizeof failure);
  _exit(127);
}

}  // namespace

std::string ToolPath() { return SCENERYREG_TOOL_PATH; }

ProcessResult RunProgram(const std::string& program, const std::string& argumentZero,
                         const std::vector<std::string>& arguments,
                         const std::string& workingFolder) {
  ProcessResult result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argumentZero.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int output[2], errors[2], start[2];
  if (pipe2(output, O_CLOEXEC) != 0) return result;
  if (pipe2(errors, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    return result;
  }
  if (pipe2(start, O_CLOEXEC) != 0) {
    for (int file : {output[0], output[1], errors[0], errors[1]}) close(file);
    return result;
  }
  const pid_t child = fork();
  if (child == 0) BecomeProgram(program, argv.data(), workingFolder, output[1], errors[1], start[1]);
  for (int file : {output[1], errors[1], start[1]}) close(file);
  if (child < 0) {
    for (int file : {output[0], errors[0], start[0]}) close(file);
    return result;
  }

  CollectOutput(output[0], errors[0], &result);
  int startFailure = 0;
  const ssize_t told = read(start[0], &startFailure, sizeof startFailure);
  close(start[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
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
                      const std::string& workingFolder) {
  return RunProgram(ToolPath(), ToolPath(), arguments, workingFolder);
}
