// tovix-machine: shows and changes the simulated machine, also while a program runs on it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/reg_tool.h"
#include "platform/sim/machine_control.h"
#include "platform/sim/machine_folder.h"
#include "tovix_version.h"

namespace {

using tovix::platform::kErrorSuccess;
using tovix::platform::WinError;
namespace sim = tovix::sim;
namespace card = tovix::card;

// Looks at and changes a simulated machine kept in a folder, one command per run. Leading options
// are read first; init and check then do their work and return, while the other commands open the
// machine and share its registry hive. The commands that pull, insert, switch or alter an access
// point write a request into that hive, where a program running on the machine picks it up, so
// they finish without waiting for the effect. Only show asks for an answer: it puts a state
// request into the hive and polls for the reply, and without one it falls back on the description
// and the stored settings.
constexpr char kUsage[] = R"(Usage: tovix-machine [--machine DIR] COMMAND [ARGUMENTS]

Shows and changes the simulated Windows PC that tovix runs on. A machine lives in a
folder (default: $TOVIX_MACHINE, else $XDG_STATE_HOME/tovix/machine, else
~/.local/state/tovix/machine); one with the default description is made when a
command first changes it (show, devices, reg query and reg export only look).
Changes reach a program running on the machine within a fraction of a second.

Commands:
  show                        the machine, its cards and their state
  devices                     the device manager's devices and their status
  reg query|add|delete|export KEY [OPTIONS]
                              the registry hive, in the manner of reg.exe
                              (e.g. reg query "HKLM\SYSTEM\CurrentControlSet" /s)
  pull [CARD]                 pull card CARD (0 when not given) out of the machine
  insert [CARD]               put it back
  switch on|off [CARD]        flip the card's hardware radio switch
  ap BSSID fade LEVEL         let an access point fade to LEVEL (0 = out of range)
  ap BSSID remove|return      let it disappear, or come back as described
  init [--description FILE] [--force]
                              make the machine (default description when no FILE);
                              --force replaces an existing one and its registry
  check FILE                  check a machine description and name its first error

Options:
  --machine DIR               the machine folder
  -h, --help                  this text
  --version                   the version
)";

// Returns the exit status 1, so that a caller can report and leave in one statement.
int Fail(const std::string& message) {
  std::cerr << "tovix-machine: " << message << "\n";
  return 1;
}

// Gives false only when the file cannot be opened, and then leaves *text as it was. An empty file
// counts as read.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// Reads the optional card number at args[at], which has to be the last argument: for "switch on 1"
// at is 1 and the card is 1, for a bare "pull" at is 0 and the card is 0. On false, *error holds
// the message for the user.
bool ParseCard(const std::vector<std::string>& args, std::size_t at, const sim::SimMachine& m,
               std::size_t* card, std::string* error) {
  *card = 0;
  if (args.size() > at + 1) {
    *error = "too many arguments";
    return false;
  }
  const std::string text = args.size() > at ? args[at] : "0";
  // Lets digits through only, so "-1", "+1" and "1 " are refused here with a message about the
  // form, before the number is looked at.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    *error = "expected a card number, not \"" + text + "\"";
    return false;
  }
  // A number beyond size_t is as absent as any other card the machine lacks.
  const std::optional<std::size_t> number = sim::ParseCardNumber(text);
  // Cards count from 0: with two of them 0 and 1 pass, and 2 gives "no card 2 (it has 2)". The
  // empty case has to be tested first, because the comparison reads the number.
  if (!number || *number >= m.description().adapters.size()) {
    *error = "the machine has no card " + text + " (it has " +
             std::to_string(m.description().adapters.size()) + ")";
    return false;
  }
  *card = *number;
  return true;
}

std::string OnOff(bool on) {
  return on ? "on" : "off";
}

// A running machine answers within a few of its control periods; on a loaded computer its
// answer's commit waits for the disk, so the tool waits up to 10 s (only while none came).
bool AskRunningMachine(tovix::platform::Registry& hive, std::vector<sim::PublishedCard>* cards) {
  // The number of this request is handed to each read below, to go with the answer that is waited
  // for.
  std::uint32_t request = 0;
  if (sim::RequestState(hive, &request) != kErrorSuccess) return false;
  // 500 tries with 20 ms between them make the 10 s; an answer ends the loop at once.
  for (int i = 0; i < 500; ++i) {
    if (sim::ReadPublishedState(hive, request, cards)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Gives for example "G channel 6, 2437 MHz", or "-" for a word without a frequency. The letter
// depends on the band first: T or A at 5 GHz, G or B below it, so each flag is looked at in its
// own band only.
std::string ChannelText(std::uint32_t word) {
  const std::uint32_t mhz = card::ChannelMhz(word);
  if (mhz == 0) return "-";
  const char band = card::Is5GHz(word) ? (word & card::kChannelTurbo ? 'T' : 'A')
                                       : (word & card::kChannel11g ? 'G' : 'B');
  // The longest text, with two ten-digit numbers, takes 37 bytes with its end mark, so 48 are
  // enough.
  char text[48];
  std::snprintf(text, sizeof text, "%c channel %u, %u MHz", band, card::ChannelNumber(mhz), mhz);
  return text;
}

// "192.168.10.50, mask 255.255.255.0, gateway 192.168.10.1, DNS 192.168.10.1 (static)".
std::string AddressText(const sim::AdapterAddress& a) {
  // Address and mask are numbers and get formatted, whereas gateway and DNS are already text. An
  // empty gateway prints as none, an empty DNS entry as automatic.
  return tovix::platform::FormatIpv4(a.address) + ", mask " + tovix::platform::FormatIpv4(a.mask) +
         ", gateway " + (a.gateway.empty() ? "none" : a.gateway) + ", DNS " +
         (a.dns.empty() ? "automatic" : a.dns) + (a.dhcp ? " (DHCP)" : " (static)");
}

// Prints the machine, then each card, then the radio cells. It returns 0 even when a running
// program does not answer, since the rest is still worth showing; a note after the cards says so.
int Show(sim::SimMachine& m, const std::string& folder) {
  const sim::MachineDescription& d = m.description();
  // Taken once and kept, so that the line printed here, the decision to ask and the note after the
  // cards agree even if the program ends meanwhile.
  const bool running = sim::MachineRunning(folder);
  std::cout << "Machine in " << folder << "\n";
  if (!d.title.empty()) std::cout << "  " << d.title << "\n";
  std::cout << "  " << sim::VersionTitle(d.windows)
            << (d.service_pack.empty() ? "" : ", \"" + d.service_pack + "\"") << " in "
            << d.windows_directory << "; "
            << (d.administrator ? "an administrator" : "a restricted user") << "; " << d.dpi
            << " DPI; code page " << d.code_page << "\n";
  std::cout << "  program running on it: " << (running ? "yes" : "no") << "\n";

  std::vector<sim::PublishedCard> published;
  // The running test comes first because asking a machine that nobody runs would wait the full 10
  // s for nothing.
  const bool answered = running && AskRunningMachine(m.machine_registry(), &published);
  const sim::ControlState control = sim::ReadControl(m.machine_registry());
  for (std::size_t i = 0; i < d.adapters.size(); ++i) {
    const card::CardDescription& c = d.adapters[i].card;
    // The layout lists the cards in the order of the description's adapters, so one index serves
    // both, and the published cards too.
    const sim::CardLayout& l = m.layout().cards()[i];
    std::cout << "\nCard " << i << ": " << c.description
              << (c.friendly_name.empty() ? "" : " (" + c.friendly_name + ")") << "\n";
    std::cout << "  device       " << l.instance_id << "\n";
    std::cout << "  MAC address  " << c.mac << "\n";
    std::cout << "  subsystem    " << c.subsystem_id << "\n";
    std::cout << "  driver key   HKEY_LOCAL_MACHINE\\" << l.driver_key << "\n";
    std::cout << "  driver       " << c.driver_file << " " << c.driver_file_version << " of "
              << c.driver_date << ", service " << l.adapter_service << "\n";
    // Three sources, each overriding the one before: the machine as opened here with the
    // description's switch position, then a switch position requested through the hive, then what
    // the running program published.
    bool present = m.CardPresent(i), enabled = m.CardEnabled(i);
    bool switch_on = c.hardware_switch_on;
    const auto it = control.cards.find(i);
    // The control entry of a card can exist without a switch position, for instance after other
    // requests, so both have to be tested; without one the description's value stays.
    if (it != control.cards.end() && it->second.switch_on) switch_on = *it->second.switch_on;
    if (answered && i < published.size()) {
      present = published[i].present;
      enabled = published[i].enabled;
      switch_on = published[i].state.hardware_switch_on;
    }
    // A card marked hardware-disabled in the description shows as that whatever the enabled flag
    // says.
    std::cout << "  state        " << (present ? "present" : "pulled out") << ", "
              << (d.adapters[i].hardware_disabled ? "hardware-disabled"
                  : enabled                       ? "enabled"
                                                  : "disabled")
              << ", hardware switch " << OnOff(switch_on) << "\n";
    // Without an answer there is no live state to print, so the card ends with the address
    // settings stored in the registry and the loop goes on to the next one.
    if (!answered) {
      // What the adapter's stack will read when it starts.
      std::cout << "  IP settings  " << AddressText(m.layout().ReadAddress(m.machine_registry(), i))
                << "\n";
      continue;
    }
    const card::CardState& s = published[i].state;
    // A driver that does not run has no radio, link or address to report, so the remaining lines
    // are left out for this card.
    if (!s.running) {
      std::cout << "  driver       not running\n";
      continue;
    }
    std::cout << "  IP address   " << AddressText(published[i].address) << "\n";
    std::cout << "  radio        " << OnOff(s.radio_on) << (s.scanning ? ", scanning" : "") << "\n";
    if (s.associated)
      std::cout << "  link         \"" << s.ssid << "\" (" << s.bssid << "), "
                << ChannelText(s.channel_word) << ", RSSI " << s.rssi << ", rates " << s.xmit_rate
                << "/" << s.rcv_rate << ", frames sent " << s.xmit_ok << ", received " << s.rcv_ok
                << "\n";
    else
      std::cout << "  link         none\n";
  }
  // Tells apart a program that runs but gave no answer from no program at all; after an answer
  // neither note is printed.
  if (running && !answered)
    std::cout << "\n(the running program's machine did not answer; link state unknown)\n";
  else if (!running)
    std::cout << "\n(the link state shows while a program runs on the machine)\n";

  // The cells and their levels come from the machine object that this tool opened itself, not from
  // the running program's answer.
  std::cout << "\nRadio cells\n";
  const auto audible = m.radio().Audible();
  for (const sim::BssDescription& b : m.radio().cells()) {
    // -1 marks a cell missing from the audible list and prints as "not heard"; a level of 0 in
    // that list would still print as "signal 0".
    int level = -1;
    // Cells are matched by the address of their description, not by name. That works because b is
    // a reference into the radio's own list; a copy would match none of them.
    for (const auto& cell : audible)
      if (cell.description == &b) level = cell.level;
    // The security text tests LEAP before the privacy flag, so a cell with both is shown as LEAP
    // and not as WEP.
    std::cout << "  " << card::MacText(b.bssid) << "  \"" << b.ssid << "\"  "
              << ChannelText(b.channel_word) << ", "
              << (b.network_type == card::kNetworkPeerToPeer ? "peer-to-peer" : "infrastructure")
              << ", "
              << (b.leap      ? "LEAP"
                  : b.privacy ? "WEP"
                              : "open")
              << ", " << (level < 0 ? std::string("not heard") : "signal " + std::to_string(level))
              << (b.ap_ip.empty() ? "" : ", AP at " + b.ap_ip) << "\n";
  }
  return 0;
}

// Lists the devices through the same device manager calls that a Windows program would use, and
// takes names and keys from the machine's layout.
int Devices(sim::SimMachine& m) {
  namespace p = tovix::platform;
  p::DeviceManager& dm = m.system().devices;
  p::DeviceSet set = p::kNoDeviceSet;
  // No class and the all-classes flag ask for each device, also those not present, because the
  // flag that limits the set to present ones is not given.
  if (dm.GetClassDevs(nullptr, p::kDigcfAllClasses, &set) != kErrorSuccess)
    return Fail("the device manager cannot be opened");
  p::ScopedDeviceSet scoped(dm, set);
  p::DeviceInfoData device;
  // The index counts up until the call stops succeeding, which is how the end of the set shows.
  for (std::uint32_t i = 0; dm.EnumDeviceInfo(set, i, &device) == kErrorSuccess; ++i) {
    std::uint32_t status = 0, problem = 0;
    std::string text;
    // Status and problem mean something only when this call succeeds; a failure is shown as "not
    // present". The problem number is used only when the status has the problem flag.
    const p::ConfigRet cr = dm.GetDevNodeStatus(device.dev_inst, &status, &problem);
    if (cr != p::kCrSuccess)
      text = "not present";
    else if (status & p::kDnHasProblem)
      text = (problem == p::kCmProbDisabled ? "disabled" : "hardware-disabled") +
             std::string(" (problem ") + std::to_string(problem) + ")";
    else
      text = "started";
    // Device instances count from 1 and the layout's list from 0, so instance 1 is entry 0.
    const sim::DeviceLayout& l = m.layout().devices()[device.dev_inst - 1];
    std::cout << device.dev_inst << "  " << l.class_name << "  " << l.description << "  [" << text
              << "]\n    " << l.instance_id << "\n";
    // The second line appears when at least one of the two is known; the other one then prints as
    // a dash.
    if (!l.service.empty() || !l.driver_key_name.empty())
      std::cout << "    service " << (l.service.empty() ? "-" : l.service) << ", driver "
                << (l.driver_key_name.empty() ? "-" : l.driver_key_name) << "\n";
  }
  return 0;
}

// Writes a request for a running machine, and says what becomes of it.
int Request(WinError result, const std::string& folder, const std::string& done) {
  // The request has already been written when this runs, as the caller passes the outcome of that
  // call as the first argument. An exit status of 0 thus means that the request is in the
  // registry, not that a program has acted on it.
  if (result != kErrorSuccess)
    return Fail("cannot write the request into the machine's registry (error " +
                std::to_string(result) + ")");
  std::cout << done
            << (sim::MachineRunning(folder) ? ""
                                            : " (no program runs on the machine: it starts so)")
            << "\n";
  return 0;
}

}  // namespace

// The order of the steps matters: options, then init and check, which open no existing machine,
// then the checks that need no machine, and only then the opening of the folder, which may create
// one.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder;
  // Options count only in front of the command; anything after it belongs to the command. A second
  // --machine replaces the first, and --help or --version ends the run as soon as it is reached.
  while (!args.empty() && (args[0] == "--machine" || args[0] == "--help" || args[0] == "-h" ||
                           args[0] == "--version")) {
    if (args[0] == "--version") {
      std::cout << "tovix-machine (Wavorin) " << TOVIX_VERSION << "\n";
      return 0;
    }
    // --version has returned above, so what is left here besides --machine is one of the two
    // spellings of help.
    if (args[0] != "--machine") {
      std::cout << kUsage;
      return 0;
    }
    if (args.size() < 2) return Fail("--machine needs a folder");
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  // A missing command is an error: the usage goes to the error stream with status 2, whereas
  // --help prints the same text to the output with 0.
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // Also applies to an empty name given with --machine.
  if (folder.empty()) folder = sim::DefaultMachineFolder();
  const std::string command = args[0];
  args.erase(args.begin());
  std::string error;

  if (command == "init") {
    // Starts from the default description, which a --description file replaces.
    std::string text(sim::DefaultDescriptionText());
    bool force = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--force") {
        force = true;
      } else if (args[i] == "--description" && i + 1 < args.size()) {
        // Steps i on to the file name, so the message names the file and the loop does not take it
        // for an option. A --description without a name after it ends in the "unexpected" message
        // below.
        if (!ReadFile(args[++i], &text)) return Fail("cannot read " + args[i]);
      } else {
        return Fail("init: unexpected \"" + args[i] + "\"");
      }
    }
    // Without --force this is where an existing machine stops the command.
    if (!sim::InitMachineFolder(folder, text, force, &error)) return Fail(error);
    tovix::platform::ManualClock clock;
    // Opens the machine just made, so init reports success only when the result can be used, and
    // the message takes the version and the card count from the machine itself.
    auto machine = sim::OpenMachineFolder(folder, clock, false, &error);
    if (!machine) return Fail(error);
    std::cout << "Made the machine in " << folder << ": "
              << sim::VersionTitle(machine->description().windows) << " with "
              << machine->card_count() << (machine->card_count() == 1 ? " card" : " cards")
              << ", driver installed.\n";
    return 0;
  }
  // Works on the file alone: the machine is built from the description to find its errors, and no
  // machine folder is opened.
  if (command == "check") {
    if (args.size() != 1) return Fail("check needs one description file");
    std::string text;
    if (!ReadFile(args[0], &text)) return Fail("cannot read " + args[0]);
    sim::MachineDescription description;
    nlohmann::json json;
    tovix::platform::ManualClock clock;
    sim::SimMachine::Options options;
    options.run = false;
    // The text is read first, and a machine is tried only when that worked, so the error belongs
    // to the first step that failed.
    if (!sim::ReadDescriptionText(text, &description, &json, &error) ||
        !sim::SimMachine::Create(json, clock, options, &error))
      return Fail(args[0] + ": " + error);
    std::cout << args[0] << ": a good description of " << sim::VersionTitle(description.windows)
              << " with " << description.adapters.size()
              << (description.adapters.size() == 1 ? " card" : " cards") << ".\n";
    return 0;
  }

  // Checked before the folder is opened, so that a mistyped command does not leave a default
  // machine behind. init and check are not listed because they have returned by now.
  static const char* const kCommands[] = {"show",   "devices", "reg", "pull",
                                          "insert", "switch",  "ap"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
    return Fail("unknown command \"" + command + "\" (see --help)");

  // Looking makes nothing: only a command that changes the machine makes the default one.
  const bool reading =
      command == "show" || command == "devices" ||
      (command == "reg" && !args.empty() && (args[0] == "query" || args[0] == "export"));
  // With an error code the test does not throw; a folder that cannot be looked into then counts as
  // having no machine.
  std::error_code ec;
  if (reading &&
      !std::filesystem::exists(std::filesystem::path(folder) / sim::kDescriptionFile, ec))
    return Fail("no machine in " + folder +
                " (tovix makes one when it first runs on it, as does tovix-machine init)");
  tovix::platform::ManualClock clock;
  // For a changing command this makes the default machine when the folder has none; for a reading
  // one the test above has made sure that there is a description.
  auto machine = sim::OpenMachineFolder(folder, clock, false, &error);
  if (!machine) return Fail(error);
  tovix::platform::Registry& hive = machine->machine_registry();

  if (command == "show") return Show(*machine, folder);
  if (command == "devices") return Devices(*machine);
  // The exit status is the one of the registry command, so reg does not follow the 0 and 1 of the
  // others.
  if (command == "reg") return tovix::platform::RunRegCommand(hive, args, std::cout, std::cerr);

  std::size_t card = 0;
  if (command == "pull" || command == "insert") {
    if (!ParseCard(args, 0, *machine, &card, &error)) return Fail(error);
    const bool insert = command == "insert";
    return Request(sim::RequestCardPresent(hive, card, insert), folder,
                   "Card " + std::to_string(card) + (insert ? " put back." : " pulled out."));
  }
  if (command == "switch") {
    // The word is checked before the card number, so "switch 1" complains about the missing on or
    // off and not about the card.
    if (args.empty() || (args[0] != "on" && args[0] != "off"))
      return Fail("switch needs on or off");
    if (!ParseCard(args, 1, *machine, &card, &error)) return Fail(error);
    return Request(sim::RequestHardwareSwitch(hive, card, args[0] == "on"), folder,
                   "Card " + std::to_string(card) + ": hardware switch " + args[0] + ".");
  }
  // ap BSSID fade LEVEL | remove | return
  card::MacAddress mac{};
  // The count is tested first because args[0] is read right after it; the action in args[1] is
  // then known to exist as well.
  if (args.size() < 2 || !card::ParseMac(args[0], &mac))
    return Fail("ap needs a BSSID like 00-0B-6B-00-00-01 and fade LEVEL, remove or return");
  // The address is written out again from its parsed form, so the lookup, the request and the
  // message use one spelling however the user typed it.
  const std::string bssid = card::MacText(mac);
  if (!machine->radio().Has(bssid))
    return Fail("no cell " + bssid + " in the machine's radio world");
  const std::string& action = args[1];
  if (action == "fade" && args.size() == 3) {
    const std::string& level = args[2];
    // At most three digits keep the conversion below within an int, and signs are refused. "007"
    // passes as 7, "1000" fails here, and "101" passes here but is stopped by the limit of 100.
    if (level.empty() || level.size() > 3 ||
        level.find_first_not_of("0123456789") != std::string::npos)
      return Fail("fade needs a level from 0 to 100");
    const int n = std::stoi(level);
    if (n > 100) return Fail("fade needs a level from 0 to 100");
    return Request(sim::RequestApLevel(hive, bssid, n), folder,
                   bssid + " fades to " + std::to_string(n) + ".");
  }
  // The exact count makes surplus words an error: "remove now" matches no action and ends in the
  // message at the bottom, as does a fade without a level.
  if (action == "remove" && args.size() == 2)
    return Request(sim::RequestApRemoved(hive, bssid), folder, bssid + " disappears.");
  if (action == "return" && args.size() == 2)
    return Request(sim::RequestApReturn(hive, bssid), folder, bssid + " is back as described.");
  return Fail("ap needs fade LEVEL, remove or return");
}
