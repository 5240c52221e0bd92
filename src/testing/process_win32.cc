// Starting programs from tests on Windows (also under wine).

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <thread>

#include "platform/wide_win32.h"
#include "testing/process.h"

namespace {

// The path as Windows takes it: a Unix path (from a cross build run under
// wine) is reached through drive Z:, which wine maps to "/".
std::string WindowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string windowsPath = "Z:" + path;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  return windowsPath;
}

// Argument zero as the runtime splits it: up to the next quote when it begins
// with one, up to a blank otherwise; backslashes have no special meaning there.
std::string QuoteProgramName(const std::string& name) {
  if (!name.empty() && name.find_first_of(" \t") == std::string::npos) return name;
  return "\"" + name + "\"";
}

// One argument, written so that the runtime's splitting gives it back exactly and
// its wildcard expansion leaves it alone.
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"*?") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char byte : argument) {
    if (byte == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only before a quote.
    quoted.append(byte == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    quoted += byte;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// Reads the pipe to its end into *text, then closes it.
void CollectPipe(HANDLE readEnd, std::string* text) {
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    text->append(buffer, count);
  }
  CloseHandle(readEnd);
}

// A pipe whose write end the child inherits and whose read end it does not.
bool CreateOutputPipe(HANDLE* readEnd, HANDLE* writeEnd) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(readEnd, writeEnd, &inheritable, 0)) return false;
  SetHandleInformation(*readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// The program's standard input as options ask, inheritable: *input is the handle the program
// reads (nullptr for none), *keptOpen one that this process holds until the program ends
// (nullptr for none). False when it cannot be made.
bool OpenStandardInput(const ProcessOptions& options, HANDLE* input, HANDLE* keptOpen) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const std::string& bytes = options.inputBytes;
  DWORD written = 0;
  *input = nullptr;
  *keptOpen = nullptr;
  switch (options.input) {
    case StandardInput::kNullDevice:
      *input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
      break;
    case StandardInput::kFile: {
      char folder[MAX_PATH];
      char name[MAX_PATH];
      if (GetTempPathA(sizeof folder, folder) == 0 ||
          GetTempFileNameA(folder, "sri", 0, name) == 0) {
        return false;
      }
      *input = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           &inheritable, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (*input == INVALID_HANDLE_VALUE) break;
      if (!WriteFile(*input, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          SetFilePointer(*input, 0, nullptr, FILE_BEGIN) != 0) {
        return false;
      }
      break;
    }
    case StandardInput::kPipe: {
      if (!CreatePipe(input, keptOpen, &inheritable, 0)) return false;
      SetHandleInformation(*keptOpen, HANDLE_FLAG_INHERIT, 0);
      // What fits in the pipe's buffer; tests give a few bytes.
      return WriteFile(*keptOpen, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr);
    }
    case StandardInput::kClosed:
      return true;
  }
  return *input != INVALID_HANDLE_VALUE;
}

void CloseAll(std::initializer_list<HANDLE> handles) {
  for (HANDLE handle : handles) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
}

}  // namespace

std::string ToolPath() { return WindowsPath(SCENERYREG_TOOL_PATH); }

ProcessResult RunProgram(const std::string& program, const std::string& argumentZero,
                         const std::vector<std::string>& arguments,
                         const std::string& workingFolder, const ProcessOptions& options) {
  ProcessResult result;
  std::string commandLine = QuoteProgramName(argumentZero);
  for (const auto& argument : arguments) {
    commandLine += " " + (options.unquotedArguments ? argument : QuoteArgument(argument));
  }

  HANDLE input = nullptr, keptOpen = nullptr;
  HANDLE outputRead = nullptr, outputWrite = nullptr, errorRead = nullptr, errorWrite = nullptr;
  if (!OpenStandardInput(options, &input, &keptOpen) ||
      !CreateOutputPipe(&outputRead, &outputWrite) || !CreateOutputPipe(&errorRead, &errorWrite)) {
    CloseAll({input, keptOpen, outputRead, outputWrite, errorRead, errorWrite});
    return result;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outputWrite;
  startup.hStdError = errorWrite;
  PROCESS_INFORMATION process = {};
  // The arguments are UTF-8 texts; the program gets them as the characters they spell.
  const std::wstring folder = WideText(WindowsPath(workingFolder));
  std::wstring wideCommandLine = WideText(commandLine);
  const bool started = CreateProcessW(WideText(WindowsPath(program)).c_str(),
                                      wideCommandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr,
                                      folder.empty() ? nullptr : folder.c_str(), &startup,
                                      &process);
  const DWORD startError = started ? 0 : GetLastError();
  CloseAll({input, outputWrite, errorWrite});
  if (!started) {
    CloseAll({keptOpen, outputRead, errorRead});
    // Told where the test compares the program's standard error, so that a start that
    // failed says why.
    result.errors = "the program could not be started (error " + std::to_string(startError) + ")";
    return result;
  }

  std::thread outputCollector(CollectPipe, outputRead, &result.output);
  std::thread errorCollector(CollectPipe, errorRead, &result.errors);
  if (options.whileRunning) options.whileRunning(static_cast<int>(process.dwProcessId));
  const DWORD limit =
      options.timeLimitSeconds > 0 ? static_cast<DWORD>(options.timeLimitSeconds) * 1000 : INFINITE;
  if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    result.timedOut = true;
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  outputCollector.join();
  errorCollector.join();
  CloseAll({keptOpen});
  DWORD exitCode = 0;
  if (GetExitCodeProcess(process.hProcess, &exitCode)) result.exitCode = static_cast<int>(exitCode);
  CloseAll({process.hThread, process.hProcess});
  return result;
}

ProcessResult RunTool(const std::vector<std::string>& arguments,
                      const std::string& workingFolder, const ProcessOptions& options) {
  return RunProgram(ToolPath(), ToolPath(), arguments, workingFolder, options);
}
