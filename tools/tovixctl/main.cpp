#include <iostream>

#include "tools/tovixctl/tovixctl.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tovix::tools::RunTovixctl(args, argv[0], std::cout, std::cerr);
}
