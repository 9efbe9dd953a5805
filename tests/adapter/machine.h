// A simulated machine with the adapter code on it, as the main sheet holds it: the
// sheet's WMI connection, the adapter list and the link context, on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter/adapter_list.h"
#include "adapter/identify.h"
#include "adapter/link_status.h"
#include "adapter/platform_facts.h"
#include "adapter/wmi_connection.h"
#include "platform/clock.h"
#include "tests/platform/sim/machine_fixture.h"

namespace tovix::adapter::testing {

using sim::testing::DefaultJson;
using sim::testing::ExampleJson;
using sim::testing::ForVersion;

struct AdapterMachine {
  explicit AdapterMachine(const nlohmann::json& description) {
    machine = sim::testing::MakeMachine(description, clock);
    if (!machine) return;
    facts = ReadPlatformFacts(system().os);
    if (facts.has_wmi()) {
      sheet = std::make_unique<WmiConnection>(system().wmi, facts.code_page);
      EXPECT_EQ(sheet->Connect(kWmiNamespace), platform::kSOk);
      thread = std::make_unique<WmiConnection>(system().wmi, facts.code_page);
      EXPECT_EQ(thread->Connect(kWmiNamespace), platform::kSOk);
    }
    list = std::make_unique<AdapterList>(system(), facts, sheet.get());
    context = std::make_unique<LinkContext>(system(), facts);
  }

  platform::System& system() { return machine->system(); }
  card::CardDriver& card(std::size_t i = 0) { return machine->card(i); }

  // LoadAdapters, then the first offered name identified, as the sheet opens.
  Identification Open() {
    list->LoadAdapters();
    const auto names = list->ListAdapterNames();
    EXPECT_TRUE(names && !names->empty());
    if (!names || names->empty()) return {};
    return Identify(names->front());
  }
  Identification Identify(const std::string& name) {
    std::unique_lock lock(context->lock);
    if (facts.windows_class() == WindowsClass::k98 && name.size() > 5)
      context->sharedBlock.LocateSharedBlock(system().registry, name.substr(1, 4));
    return IdentifyAdapter(*list, *context, name);
  }
  // One poll of the data-collection thread.
  const LinkStatus& Poll() {
    AcquireLinkStatus(*context, thread.get());
    UpdateDisplayedStatus(*context);
    return context->history[1];
  }
  // Until the card has joined a cell (or gave up).
  void Settle(int seconds = 10) { clock.Advance(platform::Millis(1000 * seconds)); }

  platform::ManualClock clock;
  std::unique_ptr<sim::SimMachine> machine;
  PlatformFacts facts;
  std::unique_ptr<WmiConnection> sheet;
  std::unique_ptr<WmiConnection> thread;
  std::unique_ptr<AdapterList> list;
  std::unique_ptr<LinkContext> context;
};

}  // namespace tovix::adapter::testing
