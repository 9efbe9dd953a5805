#include "appcore/browser.h"

#include "platform/reg_key.h"

namespace tovix::app {

std::string HttpHandlerBrowser(platform::Registry& registry) {
  std::string command;
  platform::HKey key = platform::kNoKey;
  if (registry.OpenKey(platform::kHkeyClassesRoot, "http\\shell\\open\\command", platform::kKeyRead,
                       &key) == platform::kErrorSuccess) {
    const platform::RegKey close(registry, key);
    registry.GetString(key, "", &command);
  }
  // Only the quoted path is taken: what follows it (the handler's own arguments) never
  // reaches a shell; the page's address goes to the program as one argument.
  const std::size_t open = command.find('"');
  const std::size_t close = open == std::string::npos ? open : command.find('"', open + 1);
  if (close == std::string::npos) return {};
  return command.substr(open + 1, close - open - 1);
}

}  // namespace tovix::app
