// Starting programs from tests on Windows (also under wine).

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <thread>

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

}  // namespace

std::string ToolPath() { return WindowsPath(SCENERYREG_TOOL_PATH); }

ProcessResult RunProgram(const std::string& program, const std::string& argumentZero,
                         const std::vector<std::string>& arguments,
                         const std::string& workingFolder) {
  ProcessResult result;
  std::string commandLine = QuoteProgramName(argumentZero);
  for (const auto& argument : arguments) commandLine += " " + QuoteArgument(argument);

  HANDLE outputRead, outputWrite, errorRead, errorWrite;
  if (!CreateOutputPipe(&outputRead, &outputWrite)) return result;
  if (!CreateOutputPipe(&errorRead, &errorWrite)) {
    CloseHandle(outputRead);
    CloseHandle(outputWrite);
    return result;
  }
  // Standard input reads as empty and is no console, as when an installer starts the tool.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outputWrite;
  startup.hStdError = errorWrite;
  PROCESS_INFORMATION process = {};
  const std::string folder = WindowsPath(workingFolder);
  const bool started = CreateProcessA(WindowsPath(program).c_str(), commandLine.data(), nullptr,
                                      nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      folder.empty() ? nullptr : folder.c_str(), &startup,
                                      &process);
  CloseHandle(outputWrite);
  CloseHandle(errorWrite);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(outputRead);
    CloseHandle(errorRead);
    return result;
  }

  std::thread errorCollector(CollectPipe, errorRead, &result.errors);
  CollectPipe(outputRead, &result.output);
  errorCollector.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  if (GetExitCodeProcess(process.hProcess, &exitCode)) result.exitCode = static_cast<int>(exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

ProcessResult RunTool(const std::vector<std::string>& arguments,
                      const std::string& workingFolder) {
  return RunProgram(ToolPath(), ToolPath(), arguments, workingFolder);
}
