/* The stream entry points of the KVB driver, as the device manager calls them. */
#ifndef TOVIX_HANDHELD_KVB_STREAM_ENTRY_H_
#define TOVIX_HANDHELD_KVB_STREAM_ENTRY_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device and open contexts; both are the fixed device context 0x4B564220. */
typedef uint32_t KvbContext;

KvbContext KVB_Init(uint32_t active_key);
int KVB_Deinit(KvbContext device);
KvbContext KVB_Open(KvbContext device, uint32_t access, uint32_t share_mode);
int KVB_Close(KvbContext open);
uint32_t KVB_Read(KvbContext open, void* buffer, uint32_t count);
uint32_t KVB_Write(KvbContext open, const void* buffer, uint32_t count);
uint32_t KVB_Seek(KvbContext open, int32_t amount, uint32_t type);
int KVB_IOControl(KvbContext open, uint32_t code, uint8_t* in, uint32_t in_len, uint8_t* out,
                  uint32_t out_len, uint32_t* returned);
void KVB_PowerUp(KvbContext device);
void KVB_PowerDown(KvbContext device);

#ifdef __cplusplus
}
#endif

#endif /* TOVIX_HANDHELD_KVB_STREAM_ENTRY_H_ */
