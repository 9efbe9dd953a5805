// libKVB.so: the stream entry points over one driver that lives as long as the library
// is loaded (its settings memory starts afresh at every load and is never stored).
#include "handheld/kvb/stream_entry.h"

#include "handheld/kvb/serial_link.h"

namespace {

tovix::kvb::Driver& TheDriver() {
  static tovix::kvb::Driver driver(*KvbSystemHandheld());
  return driver;
}

}  // namespace

extern "C" {

KvbContext KVB_Init(uint32_t /*active_key*/) { return TheDriver().Init(); }

int KVB_Deinit(KvbContext device) {
  KVB_Close(device);
  TheDriver().Deinit();
  return 1;
}

KvbContext KVB_Open(KvbContext device, uint32_t /*access*/, uint32_t /*share_mode*/) {
  return device;
}

int KVB_Close(KvbContext /*open*/) { return 1; }

uint32_t KVB_Read(KvbContext /*open*/, void* /*buffer*/, uint32_t /*count*/) { return 0; }

uint32_t KVB_Write(KvbContext /*open*/, const void* /*buffer*/, uint32_t /*count*/) { return 0; }

uint32_t KVB_Seek(KvbContext /*open*/, int32_t /*amount*/, uint32_t /*type*/) {
  return static_cast<uint32_t>(-1);
}

int KVB_IOControl(KvbContext /*open*/, uint32_t code, uint8_t* in, uint32_t in_len, uint8_t* out,
                  uint32_t out_len, uint32_t* returned) {
  return TheDriver().IoControl(code, in, in_len, out, out_len, returned) ? 1 : 0;
}

void KVB_PowerUp(KvbContext /*device*/) { TheDriver().PowerUp(); }

void KVB_PowerDown(KvbContext /*device*/) { TheDriver().PowerDown(); }

}  // extern "C"
