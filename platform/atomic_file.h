// A file written whole or not at all: the text goes to "<path>.new", which then takes the
// file's place, so that a reader (or a crash) never meets half a file.
#pragma once

#include <string>
#include <string_view>

namespace tovix::platform {

// False with `error` naming the file when it cannot be written or put in place.
bool WriteFileReplacing(const std::string& path, std::string_view text, std::string* error);

}  // namespace tovix::platform
