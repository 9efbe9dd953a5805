#include "platform/sim/card/virtual_card.h"

namespace tovix::sim {

// Stub bodies: the radio state machine follows.
struct VirtualCard::Impl {
  platform::Clock& clock;
  platform::Registry& hive;
  RadioWorld& world;
  bool running = false;
};

VirtualCard::VirtualCard(CardDescription desc, WindowsClass cls, platform::Clock& clock,
                         platform::Registry& hive, RadioWorld& world)
    : desc_(std::move(desc)), cls_(cls), impl_(new Impl{clock, hive, world}) {}
VirtualCard::~VirtualCard() = default;
std::string VirtualCard::DriverKeyPath() const { return {}; }
std::string VirtualCard::Nt4ServiceInstance() const { return {}; }
std::string VirtualCard::InstanceName() const { return {}; }
void VirtualCard::Start() { impl_->running = true; }
void VirtualCard::Stop() { impl_->running = false; }
bool VirtualCard::running() const { return impl_->running; }
void VirtualCard::SetHardwareSwitch(bool) {}
platform::WinError VirtualCard::QueryGlobalStats(std::uint32_t, std::uint8_t*, std::uint32_t,
                                                 std::uint32_t*) {
  return platform::kErrorGenFailure;
}
std::uint8_t* VirtualCard::SharedBlock() { return nullptr; }
platform::WmiObjectPtr VirtualCard::WmiInstance(std::string_view) { return nullptr; }
platform::HResult VirtualCard::WmiPut(std::string_view, const platform::WmiObject&) {
  return platform::kWbemENotFound;
}
std::string VirtualCard::WmiInstanceName(std::string_view) const { return {}; }
CardState VirtualCard::State() const { return {}; }

}  // namespace tovix::sim
