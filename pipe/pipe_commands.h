// The commands of the control pipe, "001" to "005", over what they need of the main
// sheet. Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::pipe {

// The main sheet as the commands see it.
class PipeCommandTarget {
 public:
  virtual ~PipeCommandTarget() = default;
  virtual bool IsRadioOn() = 0;  // the radio-on flag
  virtual bool IsUsable() = 0;
  virtual void RadioOn() = 0;   // the Radio ON command, then StartPolling
  virtual void RadioOff() = 0;  // the Radio OFF command, then StopPolling
  virtual int WindowsGeneration() = 0;
  // 1: this program controls the adapter; 0: the Windows XP wireless service does.
  virtual int CoexistenceState() = 0;
  // With the wait cursor, for the current adapter record's instance.
  virtual void HandToWirelessService() = 0;
  virtual void TakeFromWirelessService() = 0;
  virtual void Exit() = 0;  // the Exit command: the close sequence
  // The current adapter's list name; nothing when there is no current adapter record.
  virtual std::optional<std::string> CurrentAdapterName() = 0;
  virtual bool ExportSettings(const std::string& file) = 0;
  // A status number (kStatusDone, kStatusCannotOpen, ...).
  virtual std::uint32_t ImportSettings(const std::string& file) = 0;
  // Why the last import was refused, when a status number says too little; "" otherwise.
  virtual std::string ImportRefusal() { return {}; }
};

// Characters 1-3 are the code; the rest is the argument text, whose fields are its parts
// between tab characters, empty ones dropped. False for a text shorter than 3.
struct PipeRequest {
  std::string code;
  std::string argument;
  std::vector<std::string> fields;
};
bool ParseRequest(std::string_view text, PipeRequest& request);

// Digits only (no sign, no blanks), at least one; a value beyond 64 bits saturates.
bool ParseDecimal(std::string_view text, std::uint64_t& value);

struct PipeReply {
  std::string text;
  bool exit_after = false;  // "005" without bit 1: the Exit command runs after the reply
};

class PipeCommands {
 public:
  explicit PipeCommands(PipeCommandTarget& target) : target_(target) {}

  // The reply to one request; any exception while serving gives kStatusFailed.
  //
  // Beyond the table of codes: a request of more than kMaxRequest bytes, a "004" limit or
  // a "005" state that is not a decimal number (a "005" state also within 32 bits) are
  // bad requests, so that no garbage is read as 0 (which for "005" would end the program).
  // "004" with no current adapter record answers 0, a length of 0 and no name.
  PipeReply Serve(std::string_view request);
  // Runs what must follow the reply (the Exit command of "005").
  void AfterReply(const PipeReply& reply);

  static std::string StatusReply(std::uint32_t status);

 private:
  PipeReply Dispatch(const PipeRequest& request);
  std::uint32_t State();
  PipeReply SetState(std::uint32_t bits);

  PipeCommandTarget& target_;
};

}  // namespace tovix::pipe
