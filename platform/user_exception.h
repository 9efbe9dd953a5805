// The program's way of abandoning an operation (a missing system entry point, a registry
// write that failed while saving). Window handlers report it as fatal error code 90.
#pragma once

#include <stdexcept>
#include <string>

namespace tovix::platform {

class UserException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tovix::platform
