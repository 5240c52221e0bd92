// Starting the built tool from tests and collecting what it did.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;      // the exit status; -1 when the program could not be started
  std::string output;     // every byte written to standard output
  std::string errors;     // every byte written to standard error
};

/// Path of the built sceneryreg program, as the platform can start it.
std::string ToolPath();

/// Starts program with argumentZero and arguments (passed exactly, each one
/// argument) in workingFolder, standard input empty (not a console), and
/// waits for it to end.
ProcessResult RunProgram(const std::string& program, const std::string& argumentZero,
                         const std::vector<std::string>& arguments,
                         const std::string& workingFolder);

/// RunProgram of the tool with ToolPath() as argument zero.
ProcessResult RunTool(const std::vector<std::string>& arguments,
                      const std::string& workingFolder);
