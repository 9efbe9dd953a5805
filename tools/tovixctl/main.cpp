#include <unistd.h>

#include <climits>
#include <iostream>

#include "tools/tovixctl/tovixctl.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The program's own file, wherever the PATH found it: --start looks for tovix from there.
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string own = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : argv[0];
  return tovix::tools::RunTovixctl(args, own, std::cout, std::cerr);
}
