// libFuzzer target: a request as the pipe thread stores it, served by the command table
// against a sheet that only keeps flags. Every reply starts with a status number, a
// request that is not well formed changes nothing, and only a "005" whose state lacks
// bit 1 ends the program.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pipe/pipe_client.h"
#include "pipe/pipe_commands.h"
#include "pipe/pipe_status.h"

using namespace tovix::pipe;

namespace {

class FlagSheet : public PipeCommandTarget {
 public:
  bool IsRadioOn() override { return radio; }
  bool IsUsable() override { return true; }
  void RadioOn() override { radio = true, ++changes; }
  void RadioOff() override { radio = false, ++changes; }
  int WindowsGeneration() override { return 80; }
  int CoexistenceState() override { return coexistence; }
  void HandToWirelessService() override { coexistence = 0, ++changes; }
  void TakeFromWirelessService() override { coexistence = 1, ++changes; }
  void Exit() override { ++exits; }
  std::optional<std::string> CurrentAdapterName() override { return std::string("ABCDEF"); }
  bool ExportSettings(const std::string&) override { return ++changes, false; }
  std::uint32_t ImportSettings(const std::string&) override {
    return ++changes, kStatusFormatError;
  }

  bool radio = true;
  int coexistence = 1;
  int changes = 0;
  int exits = 0;
};

// The protocol's rule, written out here rather than taken from the parser: "005", then
// exactly one non-empty tab-separated field of decimal digits, whose value fits in 32 bits
// and lacks the running bit (2), in a request of at most 1023 bytes.
bool QuitRequest(std::string_view request) {
  if (request.size() > 1023 || request.substr(0, 3) != "005") return false;
  std::string field;
  int fields = 0;
  std::size_t start = 3;
  for (std::size_t i = 3; i <= request.size(); ++i) {
    if (i < request.size() && request[i] != '\t') continue;
    if (i > start) {
      ++fields;
      field = std::string(request.substr(start, i - start));
    }
    start = i + 1;
  }
  if (fields != 1 || field.find_first_not_of("0123456789") != std::string::npos) return false;
  field.erase(0, std::min(field.find_first_not_of('0'), field.size()));
  if (field.size() > 10) return false;
  const unsigned long long value = field.empty() ? 0 : std::stoull(field);
  return value <= 0xFFFFFFFFull && (value & 2) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kPipeBuffer) return 0;  // one read takes no more
  std::string_view request(reinterpret_cast<const char*>(data), size);
  request = request.substr(0, request.find('\0'));  // the text ends at the first zero byte

  FlagSheet sheet;
  PipeCommands commands(sheet);
  const PipeReply reply = commands.Serve(request);
  commands.AfterReply(reply);

  std::int64_t status = -1;
  if (!ReplyStatus(reply.text, status)) __builtin_trap();
  if (status != kStatusDone && (sheet.changes != 0 || sheet.exits != 0)) {
    // Only export and import act and still fail.
    if (!(request.substr(0, 3) == "002" || request.substr(0, 3) == "003") || sheet.exits != 0)
      __builtin_trap();
  }
  const bool quits = QuitRequest(request);
  if (quits && status != kStatusDone) __builtin_trap();
  if (sheet.exits != (quits ? 1 : 0) || reply.exit_after != quits) __builtin_trap();
  if (reply.text.size() > 20 + kPipeBuffer) __builtin_trap();
  return 0;
}
