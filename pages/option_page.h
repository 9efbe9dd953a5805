// `COptionPage`: page 2 of the main sheet, "Optional Functions" (dialog 132): the graph's
// interval and the program-wide switches. Every change is saved at once.
#pragma once

#include <QSlider>
#include <array>
#include <functional>

#include "pages/prop_page.h"

class QCheckBox;
class QLabel;

namespace tovix::pages {

class CGraphDlg;

// The interval slider. Up, like Right, must take the next longer interval; Qt's slider already
// steps up with Up whatever its orientation, so no key is swapped here.
class CIntervalSlider : public QSlider {
  Q_OBJECT

 public:
  explicit CIntervalSlider(QWidget* parent);
};

class COptionPage : public DUDedovuvPropPage {
  Q_OBJECT

 public:
  static constexpr int kIdExecDisp = 1037;
  static constexpr int kIdIpSwitching = 1174;
  static constexpr int kIdProfileGroup = 1184;
  static constexpr int kIdWirelessService = 1181;
  static constexpr int kIdSlider = 1066;
  static constexpr int kIdValue = 1078;
  static constexpr int kIdPlaceholder = 1173;

  // Seconds of each slider position.
  static constexpr std::array<int, 8> kIntervals = {1, 2, 3, 5, 10, 20, 30, 60};
  // The first position whose interval is `seconds`; 0 when none is.
  static int IntervalIndex(int seconds);

  explicit COptionPage(PageHost& host);
  ~COptionPage() override;

  void OnSetActive() override;
  void UpdateStatus(const adapter::AdapterInfo& info, const adapter::LinkStatus& status) override;
  // The enabling of the controls by the radio and the group walk.
  void UpdateStates();
  // After a settings import: the two boxes show the imported values (when the controls
  // exist); the page's values take them up at the next click on a box.
  void SetImportedBoxes(bool ip_switching, bool auto_profile);

  QWidget* Item(int id) const;
  CIntervalSlider* slider() const { return slider_; }
  // The graph while it is shown (null otherwise).
  CGraphDlg* graph() const { return graph_; }
  bool graph_open() const { return graph_open_; }
  int refreshes() const { return refreshes_; }
  // Tests: runs the shown graph instead of its modal loop (empty: the modal loop again).
  static void SetGraphRunnerForTesting(std::function<void(CGraphDlg&)> runner);

 protected:
  void OnInitDialog() override;
  void SizeOnActivate() override;

 private:
  template <class F>
  void Guarded(F&& handler);
  void InitDialog();
  void ReadBoxes();
  void WriteBoxes();
  void OnSliderMoved();
  void OnExecDisp();
  void OnIpSwitching();
  void OnProfileGroup();
  void OnWirelessService();
  QCheckBox* Box(int id) const;

  CIntervalSlider* slider_ = nullptr;
  int ip_switching_ = 0;
  int wireless_service_ = 0;
  int profile_group_ = 0;
  CGraphDlg* graph_ = nullptr;  // while shown
  bool radio_on_ = false;
  bool graph_open_ = false;
  int refreshes_ = 0;
};

}  // namespace tovix::pages
