// `CGeneralPage`: page 0 of the main sheet, "General Information" (dialog 129): the radio
// switch, the connection status and the connected network.
#pragma once

#include <QString>
#include <memory>

#include "pages/prop_page.h"
#include "winframe/ui_blocking.h"
#include "winframe/window_timers.h"

namespace tovix::pages {

class CNumberLabel;

class CGeneralPage : public DUDedovuvPropPage {
  Q_OBJECT

 public:
  explicit CGeneralPage(PageHost& host);
  ~CGeneralPage() override;

  void UpdateStatus(const adapter::AdapterInfo& info, const adapter::LinkStatus& status) override;
  // Refreshes counted (for the sheet's tests of its refresh periods).
  int refreshes() const { return refreshes_; }

 protected:
  void OnInitDialog() override;
  void SizeOnActivate() override;
  // The page's own window messages: its timer.
  void customEvent(QEvent* event) override;

 private:
  // What the controls show after `WriteTexts`.
  struct Texts {
    QString channel, rssi, rcv_rate, xmit_rate, profile_name, xmit_packets, rcv_packets,
        network_mode, ssid, encryption;
  };

  void InitDialog();
  void Refresh(const adapter::LinkStatus& status);
  void OnRadioOn();
  void OnRadioOff();
  void ReadRecord(const adapter::LinkStatus& status);
  void ReadSnapshot(const adapter::LinkStatus& status);
  void SetRadioValue(int value);
  void ShowSignalIcon(int level);
  void ApplyVisibility();
  void WriteTexts();
  // Lays the template's controls out in two aligned columns with room for every value.
  void ArrangeControls();
  QWidget* Item(int id) const;
  // The exception convention at the page's boundaries that are not its `event`: the
  // page's variant of the fatal-error report.
  template <class F>
  void Guarded(F&& handler);

  Texts texts_;
  int radio_ = -1;  // 0 On, 1 Off, -1 not known yet
  bool connected_with_signal_ = false;
  bool updating_ = false;
  std::unique_ptr<frame::WindowTimers> timers_;
  frame::HeldMessages held_{this};
  CNumberLabel* xmit_packets_ = nullptr;
  CNumberLabel* rcv_packets_ = nullptr;
  int refreshes_ = 0;
};

}  // namespace tovix::pages
