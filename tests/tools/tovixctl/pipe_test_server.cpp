// A stand-in for tovix behind the real pipe server, for the tovixctl tests: the fake sheet,
// with export and import on a hive file. Set up through the environment:
//   TOVIX_TEST_HIVE         the hive file (made with the sample settings when missing)
//   TOVIX_TEST_MESSAGE_BOX  "1": a message box of the sheet stays open
//   TOVIX_TEST_PID_FILE     where to write the process id (so that a test can end it)
// plus XDG_RUNTIME_DIR and TOVIX_PIPE_INSTANCE as for every pipe user.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/clock.h"
#include "profiles/settings_export.h"
#include "profiles/settings_import.h"
#include "tests/pipe/fake_sheet.h"
#include "tests/profiles/settings_fixture.h"

namespace {

using namespace tovix;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class Host : public profiles::ImportHost {
 public:
  explicit Host(platform::Registry& hive) : hive_(hive) {}
  void SwitchRadio(bool on) override { state->radio_on = on; }
  void ReloadAndSaveStores() override {
    profiles::ProfileStore store;
    store.Load(hive_, platform::kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
    store.Save(hive_, platform::kHkeyLocalMachine, profiles::testing::SampleAdapterKey());
  }
  void ApplySettings(std::uint32_t ip_switching, std::uint32_t auto_profile,
                     std::optional<std::uint32_t>) override {
    platform::HKey key = platform::kNoKey;
    hive_.CreateKey(platform::kHkeyCurrentUser, profiles::kSettingsKeyPath, platform::kKeyAllAccess,
                    &key);
    hive_.SetDword(key, "IpSwitching", ip_switching);
    hive_.SetDword(key, "AutoProfile", auto_profile);
    hive_.CloseKey(key);
  }
  void RearmGroupWatch() override {}

  pipe::testing::SheetState* state = nullptr;

 private:
  platform::Registry& hive_;
};

}  // namespace

int main() {
  // Blocked before any thread starts, so that only sigwait below takes it.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  const std::string hive_path = Env("TOVIX_TEST_HIVE");
  const bool fresh = !std::filesystem::exists(hive_path);
  std::string error;
  auto hive = platform::Registry::Open(hive_path, {}, &error);
  if (!hive) {
    std::cerr << error << "\n";
    return 1;
  }
  if (fresh) profiles::testing::WriteSampleSettings(*hive);
  if (const std::string pid_file = Env("TOVIX_TEST_PID_FILE"); !pid_file.empty())
    std::ofstream(pid_file) << getpid() << "\n";

  platform::SystemClock clock;
  // Made before the sheet, so that it outlives the sheet's threads, which call it.
  Host host(*hive);
  pipe::testing::FakeSheet sheet(clock, pipe::PipeNames::FromEnvironment());
  if (Env("TOVIX_TEST_MESSAGE_BOX") == "1") sheet.state.busy_bits = pipe::kBusyMessageBox;
  host.state = &sheet.state;
  sheet.export_settings = [&](const std::string& file) {
    return profiles::ExportSettings(
        *hive, file, [] { return std::vector<std::string>{profiles::testing::kInstance}; });
  };
  sheet.import_settings = [&](const std::string& file) {
    sheet.import_refusal.clear();
    return static_cast<std::uint32_t>(
        profiles::ImportSettings(*hive, file, host, &sheet.import_refusal));
  };
  // The Exit command and a SIGTERM end the program alike, through its close sequence.
  sheet.on_exit = [] { kill(getpid(), SIGTERM); };
  if (!sheet.Start(&error)) {
    std::cerr << error << "\n";
    return 1;
  }
  int signal = 0;
  sigwait(&ending, &signal);
  return 0;
}
