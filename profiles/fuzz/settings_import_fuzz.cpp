// libFuzzer target: the settings import's parser. The first byte picks the code page.
// Whatever the text, a plan that passes names only keys inside the stores, a store first;
// and in code page 1252 a quoted text reads back what EscapeRegText wrote.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/reg_script.h"
#include "profiles/profile_store.h"
#include "profiles/settings_export.h"
#include "profiles/settings_import.h"

using namespace tovix;

namespace {
constexpr std::string_view kStore = "\\CustomParams\\Configurations";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t code_page = (data[0] & 1) ? 932 : 1252;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  profiles::ImportPlan plan;
  if (profiles::ParseSettingsScript(text, code_page, plan) == profiles::ImportResult::kDone) {
    const std::string class_key = std::string(profiles::kNetClassKeyPath) + "\\";
    for (const profiles::ImportedKey& key : plan.keys) {
      if (!profiles::EqualsIgnoreCase(key.path.substr(0, class_key.size()), class_key))
        __builtin_trap();
      const std::size_t instance_end = key.path.find('\\', class_key.size());
      if (instance_end == std::string::npos ||
          !profiles::EqualsIgnoreCase(key.path.substr(instance_end, kStore.size()), kStore))
        __builtin_trap();
    }
    if (!plan.keys.empty() && plan.keys.front().adapter_key.empty()) __builtin_trap();
  }

  if (code_page == 1252) {
    const std::string quoted = "\"" + platform::EscapeRegText(text, 1252) + "\"";
    std::size_t pos = 0;
    std::string back;
    if (!platform::ReadRegQuoted(quoted, pos, 1252, back) || back != text || pos != quoted.size())
      __builtin_trap();
  }
  return 0;
}
