// `CNetworkPage`: page 1 of the main sheet, "Details of Network" (dialog 130): the
// networks found by the last scan and the stored profiles and groups. The sheet reaches
// it for resets and refreshes after device changes, and for its group watch.
#pragma once

#include "pages/prop_page.h"

namespace tovix::pages {

class CNetworkPage : public DUDedovuvPropPage {
  Q_OBJECT

 public:
  explicit CNetworkPage(PageHost& host);
  void UpdateStatus(const adapter::AdapterInfo& info, const adapter::LinkStatus& status) override;
  int refreshes() const { return refreshes_; }

  // The page's reset with a code (1 state, 3 the whole page after an adapter change).
  virtual void Reset(int code);
  // Empties both lists (the adapter has gone).
  virtual void ResetLists();
  // Takes new lists and state (after an adapter arrived).
  virtual void RefreshListsAndState();
  // Arms the watch of the group in use.
  virtual void ArmGroupWatch() {}
  // A scan runs now.
  virtual bool IsScanning() const { return false; }
  // A connection is being made.
  virtual bool IsBusyConnecting() const { return false; }

  // What the sheet asked of the page (tests of the sheet's device handling).
  int resets() const { return resets_; }
  int last_reset_code() const { return last_reset_code_; }
  int list_resets() const { return list_resets_; }
  int list_refreshes() const { return list_refreshes_; }

 protected:
  void SizeOnActivate() override;

 private:
  int refreshes_ = 0;
  int resets_ = 0;
  int last_reset_code_ = 0;
  int list_resets_ = 0;
  int list_refreshes_ = 0;
};

}  // namespace tovix::pages
