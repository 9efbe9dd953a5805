// A registry write that a save needs failed; the caller reports it (error code 90).
#pragma once

#include <string>

#include "platform/user_exception.h"

namespace tovix::profiles {

class RegistryFailure : public platform::UserException {
 public:
  explicit RegistryFailure(const std::string& what) : platform::UserException(what) {}
};

}  // namespace tovix::profiles
