// Starting the built tool from tests and collecting what it did.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;      // the exit status (128 + the signal that ended it, on POSIX);
                          // -1 when the program could not be started
  std::string output;     // every byte written to standard output
  std::string errors;     // every byte written to standard error
  bool timedOut = false;  // it was still running at the time limit and was ended
};

/// Where the started program's standard input comes from.
enum class StandardInput {
  kNullDevice,  // the null device
  kFile,        // a file holding ProcessOptions::inputBytes
  kPipe,        // a pipe holding ProcessOptions::inputBytes, kept open until the program ends
  kClosed,      // none at all
};

struct ProcessOptions {
  StandardInput input = StandardInput::kNullDevice;
  std::string inputBytes;
  int timeLimitSeconds = 0;  // the program is ended when it runs longer; 0: no limit
  // Windows only: the arguments go on the command line as they are, unquoted, so that the
  // program's start-up may split them or expand their wildcards.
  bool unquotedArguments = false;
  // POSIX only (ignored on Windows): the program's file-size limit (RLIMIT_FSIZE) in bytes,
  // -1 to leave it as it is, and whether the signal that a write past it raises is ignored
  // (the write then fails) rather than left to end the program.
  long long fileSizeLimit = -1;
  bool ignoreFileSizeSignal = false;
  // Called with the program's process id once it runs, before its output is collected;
  // the program goes on running while it is called.
  std::function<void(int processId)> whileRunning;
};

/// Path of the built sceneryreg program, as the platform can start it.
std::string ToolPath();

/// Starts program with argumentZero and arguments (passed exactly, each one
/// argument) in workingFolder, standard input as options say (never a console),
/// and waits for it to end.
ProcessResult RunProgram(const std::string& program, const std::string& argumentZero,
                         const std::vector<std::string>& arguments,
                         const std::string& workingFolder,
                         const ProcessOptions& options = ProcessOptions());

/// RunProgram of the tool with ToolPath() as argument zero.
ProcessResult RunTool(const std::vector<std::string>& arguments,
                      const std::string& workingFolder,
                      const ProcessOptions& options = ProcessOptions());
