/*
 * Hands the arguments on unconverted, once the console is started.
 */
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/run_control.h"

int main(int argc, char** argv) {
  StartConsole();
  return RunSceneryReg(std::vector<std::string>(argv, argv + argc));
}
