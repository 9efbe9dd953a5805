/*
 * Turns the text of one control-pipe request into calls on the main sheet and a text reply. Serve
 * refuses oversized or too short text, Dispatch picks the branch by code, and State and SetState
 * translate between the sheet's separate switches and one word of bits. Leaving the program is
 * only noted in the reply, so the caller must write the text before it calls AfterReply.
 */
#include "pipe/pipe_commands.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "pipe/pipe_status.h"

namespace tovix::pipe {

namespace {
constexpr int kWindowsXp = 80;
}

// Pads with blanks on the left, so 5 becomes nine blanks and "5". The longest result,
// "-2147483648", is eleven characters and fits the buffer with its end mark.
std::string FormatNumber(std::int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d", number);
  return text;
}

bool ParseRequest(std::string_view text, PipeRequest& request) {
  if (text.size() < 3) return false;
  request.code = std::string(text.substr(0, 3));
  request.argument = std::string(text.substr(3));
  request.fields.clear();
  std::string_view rest = text.substr(3);
  while (!rest.empty()) {
    const std::size_t tab = rest.find('\t');
    // Without a further tab, `tab` is npos and substr takes all that is left. "a\t\tb" yields "a"
    // and "b".
    const std::string_view field = rest.substr(0, tab);
    if (!field.empty()) request.fields.emplace_back(field);
    rest.remove_prefix(tab == std::string_view::npos ? rest.size() : tab + 1);
  }
  return true;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test comes before the multiplication, which therefore cannot wrap. Once at kMax the
    // number stays there, while later characters are still checked.
    number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
  }
  value = number;
  return true;
}

std::string PipeCommands::StatusReply(std::uint32_t status) {
  return FormatNumber(static_cast<std::int32_t>(status));
}

PipeReply PipeCommands::Serve(std::string_view request) {
  try {
    PipeRequest parsed;
    if (request.size() > kMaxRequest || !ParseRequest(request, parsed))
      return {StatusReply(kStatusBadRequest)};
    return Dispatch(parsed);
  } catch (...) {
    // exit_after stays false here, so a request that threw does not end the program.
    return {StatusReply(kStatusFailed)};
  }
}

void PipeCommands::AfterReply(const PipeReply& reply) {
  if (reply.exit_after) target_.Exit();
}

PipeReply PipeCommands::Dispatch(const PipeRequest& request) {
  const std::size_t fields = request.fields.size();
  const PipeReply bad{StatusReply(kStatusBadRequest)};
  if (request.code == "001")
    return {StatusReply(kStatusDone) + FormatNumber(static_cast<std::int32_t>(State()))};
  if (request.code == "002") {
    if (fields != 1) return bad;
    // The whole argument text names the file, as the request carries it.
    return {
        StatusReply(target_.ExportSettings(request.argument) ? kStatusDone : kStatusCannotCreate)};
  }
  if (request.code == "003") {
    if (fields != 1) return bad;
    const std::uint32_t status = target_.ImportSettings(request.fields[0]);
    // A client that reads the status alone still finds it in the first ten characters.
    const std::string why = status == kStatusDone ? std::string() : target_.ImportRefusal();
    return {StatusReply(status) + (why.empty() ? "" : "\t" + why)};
  }
  if (request.code == "004") {
    std::uint64_t limit = 0;
    if (fields != 2 || !ParseDecimal(request.fields[1], limit)) return bad;
    const std::string name = target_.CurrentAdapterName().value_or("");
    // The smaller value is taken in 64 bits, before the cast, so a saturated limit just means the
    // whole name. For "wlan0", a limit of 3 gives "wla".
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(limit, name.size()));
    return {StatusReply(kStatusDone) + FormatNumber(static_cast<std::int32_t>(length)) + "\t" +
            name.substr(0, length)};
  }
  if (request.code == "005") {
    std::uint64_t bits = 0;
    // The range check must precede the cast: 4294967296 would be cut to 0, which clears
    // kStateRunning too.
    if (fields != 1 || !ParseDecimal(request.fields[0], bits) ||
        bits > std::numeric_limits<std::uint32_t>::max())
      return bad;
    return SetState(static_cast<std::uint32_t>(bits));
  }
  return bad;
}

std::uint32_t PipeCommands::State() {
  std::uint32_t bits = kStateRunning;
  if (target_.IsRadioOn()) bits |= kStateRadioOn;
  if (target_.WindowsGeneration() >= kWindowsXp && target_.CoexistenceState() == 0)
    bits |= kStateServiceControls;
  return bits;
}

// `bits` is the wanted state as a whole, so a clear bit is a request as well. Each switch is
// compared with the sheet's present state and acts only on a difference, and IsUsable is asked
// afresh before each action. The reply is kStatusDone even when a change was skipped.
PipeReply PipeCommands::SetState(std::uint32_t bits) {
  if (bits & kStateRadioOn) {
    if (!target_.IsRadioOn() && target_.IsUsable()) target_.RadioOn();
  } else if (target_.IsRadioOn() && target_.IsUsable()) {
    target_.RadioOff();
  }
  if (target_.WindowsGeneration() >= kWindowsXp) {
    if (bits & kStateServiceControls) {
      if (target_.CoexistenceState() == 1 && target_.IsUsable()) target_.HandToWirelessService();
    } else if (target_.CoexistenceState() == 0 && target_.IsUsable()) {
      target_.TakeFromWirelessService();
    }
  }
  return {StatusReply(kStatusDone), (bits & kStateRunning) == 0};
}

}  // namespace tovix::pipe
