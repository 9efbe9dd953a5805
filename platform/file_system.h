// The files the program asks about: driver files in the system's driver directory, the
// help file. Existence (GetFileAttributes), last-write time (GetFileTime) and the fixed
// file version of the version resource (GetFileVersionInfo, VerQueryValue "\").
// Paths are Windows paths, compared without regard to case.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/errors.h"

namespace tovix::platform {

// FILETIME: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using FileTime = std::uint64_t;

// VS_FIXEDFILEINFO's file version: major in the high word of `ms`, then minor, build in
// the high word of `ls`, then revision ("%d.%d.%d.%d").
struct FixedFileVersion {
  std::uint32_t ms = 0;
  std::uint32_t ls = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual bool Exists(std::string_view path) const = 0;
  // kErrorFileNotFound when there is no such file.
  virtual WinError GetLastWriteTime(std::string_view path, FileTime* time) const = 0;
  // kErrorFileNotFound, or kErrorResourceTypeNotFound for a file without a version.
  virtual WinError GetFileVersion(std::string_view path, FixedFileVersion* version) const = 0;
};

}  // namespace tovix::platform
