/*
 * Answers a command line that asks only for help or the version. IsUsageRequest checks the
 * argument count and the word, and UsageAnswer turns that word into text, relying on the caller to
 * have asked first.
 */
#include "run/usage.h"

#include "text/text.h"

namespace {

// usage_test.cc searches this text for fragments such as "CHECK|REPAIR" and "Exit status", so
// rewording those breaks it.
constexpr std::string_view kUsage =
    "sceneryreg registers a scenery product in a flight simulator's scenery library.\r\n"
    "\r\n"
    "  sceneryreg \"<library folder>\"|sim:<name> ADD|REMOVE|STATUS \"<product folder>\" "
    "\"<title>\"\r\n"
    "             [LAYER=<n>|BELOW=<title>|ABOVE=<title>]\r\n"
    "  sceneryreg pkg:<name> ADD|REMOVE|STATUS \"<product folder>\" \"<title>\" [LAYER=<n>]\r\n"
    "  sceneryreg \"<library folder>\"|sim:<name> CHECK|REPAIR\r\n"
    "  sceneryreg CHECK     every library that LIST finds\r\n"
    "  sceneryreg LIST      the simulators whose library is found\r\n"
    "  sceneryreg /?  -h  --help  --version\r\n"
    "\r\n"
    "Exit status: 0 done (or registered already; CHECK: nothing found), 1 not done (why, on\r\n"
    "standard error), 98 the title or the folder is registered with another, 2 STATUS: not\r\n"
    "registered, CHECK: findings printed.\r\n"
    "\r\n"
    "README.md tells installer authors how to call it; docs/reference.md gives every detail.\r\n";

bool IsOneOf(std::string_view argument) {
  return argument == "/?" || argument == "-h" || argument == "--help" ||
         argument == "--version";
}

}  // namespace

bool IsUsageRequest(const std::vector<std::string>& arguments) {
  // Element 0 is the program, so "/?" alone gives size 2, while "/? CHECK" gives 3 and is refused.
  // Testing the size first keeps arguments[1] in range.
  return arguments.size() == 2 && IsOneOf(arguments[1]);
}

std::string UsageAnswer(std::string_view request) {
  if (request == "--version") return "sceneryreg " SCENERYREG_VERSION "\r\n";
  // Any other word gets the usage, even an unknown one.
  return std::string(kUsage);
}
