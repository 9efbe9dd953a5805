// The program on a simulated machine for a Qt test: a manual clock, the machine from one
// of the example descriptions, the scripted adapter logic (or the real binding), message
// boxes answered and recorded, the quit message counted.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "appcore/adapter_binding.h"
#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "tests/app/fake_adapter_logic.h"
#include "tests/app/sim_fixture.h"
#include "winframe/message_box.h"
#include "winframe/window_messages.h"

namespace tovix::app::testing {

// Counts the frame::UM_STATUS events a window handles, by event.
class StatusCounter : public QObject {
 public:
  int count[6] = {};
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == frame::WindowMessage::EventType()) {
      const auto* m = static_cast<frame::WindowMessage*>(event);
      if (m->message() == frame::UM_STATUS && m->lparam() >= 0 && m->lparam() < 6)
        ++count[m->lparam()];
    }
    return false;
  }
};

class AppFixture {
 public:
  struct Options {
    Options() = default;
    Options(const char* name) : machine(name) {}  // NOLINT: a machine by its name
    std::string machine = "default";
    nlohmann::json description;  // instead of `machine` when not null
    bool real_logic = false;     // the adapter library instead of the script
    std::function<void(FakeAdapterLogic&)> script;
    std::function<void(sim::SimMachine&)> prepare;
    std::string hive_path;  // the registry hive's file; empty: in memory
    // Long waits in the program's nested loop, as in production (the clock's sleeps
    // advance it, so they end at once).
    bool nested_waits = false;
  };

  AppFixture() : AppFixture(Options{}) {}
  explicit AppFixture(Options options)
      : options_(std::move(options)),
        sim_(clock,
             options_.description.is_null() ? MachineDescription(options_.machine)
                                            : options_.description,
             true, options_.hive_path) {
    ResetErrorReportedForTesting();
    frame::SetMessageBoxHook([this](const frame::MessageBoxRequest& r) {
      boxes.push_back(r);
      return frame::kIdOk;
    });
    if (options_.prepare) options_.prepare(sim_.machine());
    platform::System& system = sim_.system();
    SheetEnvironment env{
        system,
        [this, &system](std::function<void(int)> report_fatal) -> std::unique_ptr<AdapterLogic> {
          if (options_.real_logic)
            return std::make_unique<AdapterBinding>(system, Facts(), std::move(report_fatal));
          auto fake = std::make_unique<FakeAdapterLogic>();
          fake->report_fatal = std::move(report_fatal);
          if (options_.script) options_.script(*fake);
          logic = fake.get();
          return fake;
        },
        options_.nested_waits, [this] { ++quits; }};
    app = std::make_unique<CClientApp>(env);
  }
  ~AppFixture() {
    app.reset();
    frame::SetMessageBoxHook({});
    frame::SetMainWindow(nullptr);
    ResetErrorReportedForTesting();
  }

  bool Start(StartOptions start = {}) {
    if (!start.tray_available) start.tray_available = tray;
    const bool ok = app->InitInstance(start);
    if (CMainSheet* s = sheet()) s->installEventFilter(&status);
    Pump();
    return ok;
  }
  CMainSheet* sheet() const { return app->main_sheet(); }
  // No window on the screen: never created, closed, or destroyed by the close sequence.
  bool NoWindow() const {
    const CMainSheet* s = sheet();
    return s == nullptr || s->window_destroyed() || !s->isVisible();
  }
  sim::SimMachine& machine() { return sim_.machine(); }

  // Delivers what is posted to the program's windows.
  static void Pump() {
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
  }
  void Advance(platform::Millis d) {
    clock.Advance(d);
    Pump();
  }
  // Advances until `n` more polls of the data-collection thread have ended: handled by the
  // sheet, or passed it by (see SetPollFilter).
  bool Polls(int n) {
    const auto polls = [this] { return status.count[kStatusPollEnded] + sheet()->polls_passed(); };
    const long target = polls() + n;
    QElapsedTimer real;
    real.start();
    while (polls() < target && real.elapsed() < 5000) {
      clock.Advance(platform::Millis(50));
      QThread::msleep(2);
      Pump();
    }
    return polls() >= target;
  }
  void Post(std::uint32_t message, frame::WParam w = 0, frame::LParam l = 0) {
    frame::PostWindowMessage(sheet(), message, w, l);
    Pump();
  }
  void PostDevice(std::uint32_t event, std::uint32_t type) {
    platform::DeviceBroadcast b;
    b.event = event;
    b.device_type = type;
    QCoreApplication::postEvent(sheet(), new frame::WindowMessage(event, b));
    Pump();
  }
  QStringList BoxTexts() const {
    QStringList texts;
    for (const auto& b : boxes) texts << b.text;
    return texts;
  }

  platform::ManualClock clock;
  FakeAdapterLogic* logic = nullptr;
  std::vector<frame::MessageBoxRequest> boxes;
  int quits = 0;
  bool tray = true;
  StatusCounter status;
  std::unique_ptr<CClientApp> app;

 private:
  Options options_;
  SimFixture sim_;
};

}  // namespace tovix::app::testing
