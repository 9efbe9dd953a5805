// A machine that lives in a folder: its description ("machine.json") and its registry
// hive ("registry.hive"). A program runs on it by building its own SimMachine over the
// folder; the machine tool reaches that running machine through the hive
// (machine_control.h) and learns that one runs from the folder's lock file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/sim/sim_machine.h"

namespace tovix::sim {

inline constexpr char kDescriptionFile[] = "machine.json";
inline constexpr char kHiveFile[] = "registry.hive";
inline constexpr char kLockFile[] = "running.lock";

// The folder of this computer's machine: $TOVIX_MACHINE, else
// $XDG_STATE_HOME/tovix/machine, else ~/.local/state/tovix/machine.
std::string DefaultMachineFolder();

// Makes a machine folder with the description `text` (checked first). An existing
// machine is replaced only with `replace` (its hive is then removed: the installer
// starts afresh); a program must not be running on it.
bool InitMachineFolder(const std::string& folder, std::string_view text, bool replace,
                       std::string* error);

// The machine of a folder, made with the default description when the folder has none.
// `run`: as SimMachine::Options::run (a program runs on it; the tool does not).
std::unique_ptr<SimMachine> OpenMachineFolder(const std::string& folder, platform::Clock& clock,
                                              bool run, std::string* error);

// Whether a program runs on the machine of `folder` now.
bool MachineRunning(const std::string& folder);

}  // namespace tovix::sim
