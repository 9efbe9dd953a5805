// A pipe of its own for each test: a private directory under a fresh temporary one and
// event names no other test process uses.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "pipe/pipe_names.h"

namespace tovix::pipe::testing {

class TempPipeNames {
 public:
  TempPipeNames() {
    char templ[] = "/tmp/tovix-pipe-test-XXXXXX";
    root_ = mkdtemp(templ);
    names.directory = root_ + "/tovix";
    static std::atomic<int> counter{0};
    PipeNames::WithInstance("t" + std::to_string(getpid()) + "_" + std::to_string(counter++),
                            names);
  }
  ~TempPipeNames() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempPipeNames(const TempPipeNames&) = delete;
  TempPipeNames& operator=(const TempPipeNames&) = delete;

  const std::string& root() const { return root_; }
  PipeNames names;

 private:
  std::string root_;
};

// Waits for what other threads do; the limit only keeps a broken test from hanging.
inline bool Eventually(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tovix::pipe::testing
