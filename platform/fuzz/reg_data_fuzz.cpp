// libFuzzer target: ParseRegData, the data of `tovix-machine reg add /t TYPE /d TEXT`, and
// the value it makes stored and read back. The first byte picks the type (REG_NONE to
// REG_MULTI_SZ and one beyond), the second the length of the separator that follows; the
// rest is the text. What is accepted has the shape of its type, written out here:
// strings end with their zero, a REG_MULTI_SZ with two, a DWORD has four bytes, binary
// data is the hex digits' bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/reg_tool.h"
#include "platform/registry.h"

using namespace tovix::platform;

namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckShape(RegType type, std::string_view text, const Bytes& data) {
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      if (data.size() != text.size() + 1 || data.back() != 0 ||
          std::string_view(reinterpret_cast<const char*>(data.data()), text.size()) != text)
        __builtin_trap();
      break;
    case kRegMultiSz:
      if (data.size() < 1 || data.back() != 0 || (data.size() >= 2 && data[data.size() - 2] != 0))
        __builtin_trap();
      break;
    case kRegDword:
    case kRegDwordBigEndian:
      if (data.size() != 4) __builtin_trap();
      break;
    case kRegBinary:
    case kRegNone:
      if (data.size() * 2 != text.size()) __builtin_trap();
      for (std::size_t i = 0; i < data.size(); ++i)
        if (data[i] != Nibble(text[2 * i]) * 16 + Nibble(text[2 * i + 1])) __builtin_trap();
      break;
    default:
      __builtin_trap();  // no other type is accepted
  }
}

Registry& Hive() {
  static std::unique_ptr<Registry> hive = [] {
    std::string error;
    auto h = Registry::Open(":memory:", {true, true}, &error);
    if (!h) std::abort();
    return h;
  }();
  return *hive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const RegType type = data[0] % 9;
  const std::size_t separator_size = std::min<std::size_t>(data[1] % 4, size - 2);
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string_view separator = rest.substr(0, separator_size);
  const std::string_view text = rest.substr(separator_size);

  Bytes bytes;
  if (!ParseRegData(type, text, separator, &bytes)) return 0;
  CheckShape(type, text, bytes);

  // Stored and read back unchanged.
  Registry& hive = Hive();
  HKey key = kNoKey;
  if (hive.CreateKey(kHkeyLocalMachine, "SOFTWARE\\Fuzz", kKeyAllAccess, &key) != kErrorSuccess)
    std::abort();
  if (hive.SetValue(key, "v", type, bytes.data(), static_cast<std::uint32_t>(bytes.size())) !=
      kErrorSuccess)
    __builtin_trap();
  RegType back_type = kRegNone;
  Bytes back;
  if (hive.QueryValue(key, "v", &back_type, &back) != kErrorSuccess || back_type != type ||
      back != bytes)
    __builtin_trap();
  hive.CloseKey(key);
  return 0;
}
