/*
 * Creates, opens and probes a machine folder, where the presence of the description file decides
 * whether a machine exists. Opening makes a default one when that file is absent, then reads the
 * text from disk, parses it and builds the SimMachine over the folder's hive. Creation runs its
 * checks before its writes, so a request they refuse changes nothing. The lock file joins the two
 * sides: opening for a run hands its path to the machine, and the probe tests it.
 */
#include "platform/sim/machine_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/state_folder.h"

namespace tovix::sim {

namespace fs = std::filesystem;

std::string DefaultMachineFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* dir = std::getenv("TOVIX_MACHINE"); dir && *dir) return dir;
  return platform::StateFolder() + "/machine";
}

bool MachineRunning(const std::string& folder) {
  const std::string path = folder + "/" + kLockFile;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A running machine holds a shared lock; an exclusive one is then refused.
  const bool running = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  // Closing also drops the exclusive lock that the probe took if nothing was running, so a machine
  // can start afterwards.
  close(fd);
  return running;
}

bool InitMachineFolder(const std::string& folder, std::string_view text, bool replace,
                       std::string* error) {
  // The whole description is tried, the radio world included, before anything is written:
  // a description that cannot make a machine leaves the folder as it was.
  MachineDescription description;
  nlohmann::json json;
  if (!ReadDescriptionText(text, &description, &json, error)) return false;
  {
    // The trial machine gets neither the folder's hive path nor its lock path, and is gone at the
    // closing brace.
    platform::ManualClock clock;
    SimMachine::Options options;
    options.run = false;
    if (!SimMachine::Create(json, clock, options, error)) return false;
  }
  const fs::path dir(folder);
  const fs::path file = dir / kDescriptionFile;
  std::error_code ec;
  if (fs::exists(file, ec) && !replace) {
    *error = "a machine exists in " + folder + " (use --force to replace it)";
    return false;
  }
  if (MachineRunning(folder)) {
    *error = "a program runs on the machine in " + folder + "; end it first";
    return false;
  }
  if (!platform::MakePrivateFolder(folder, error)) return false;
  // Runs without `replace` too, so a hive left behind without a description is not taken over by
  // the new machine. A missing file is no error here.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    fs::remove(dir / (std::string(kHiveFile) + suffix), ec);
  if (!platform::WriteFileReplacing(file.string(), text, error)) return false;
  return true;
}

std::unique_ptr<SimMachine> OpenMachineFolder(const std::string& folder, platform::Clock& clock,
                                              bool run, std::string* error) {
  const fs::path file = fs::path(folder) / kDescriptionFile;
  std::error_code ec;
  if (!fs::exists(file, ec) && !InitMachineFolder(folder, DefaultDescriptionText(), false, error))
    return nullptr;
  // A folder made by an older version, or by hand, is mended.
  if (!platform::MakePrivateFolder(folder, error)) return nullptr;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    *error = "cannot read " + file.string();
    return nullptr;
  }
  MachineDescription description;
  nlohmann::json json;
  if (!ReadDescriptionText(text.str(), &description, &json, error)) {
    *error = file.string() + ": " + *error;
    return nullptr;
  }
  SimMachine::Options options;
  options.hive_path = (fs::path(folder) / kHiveFile).string();
  options.run = run;
  // Without a run no lock path is given, so the tool's own use of the folder does not show as a
  // running program.
  if (run) options.lock_path = (fs::path(folder) / kLockFile).string();
  auto machine = SimMachine::Create(json, clock, options, error);
  if (!machine) *error = folder + ": " + *error;
  return machine;
}

}  // namespace tovix::sim
