// `COptionPage`: page 2 of the main sheet, "Optional Functions" (dialog 132): the graph's
// interval and the program-wide switches.
#pragma once

#include "pages/prop_page.h"

namespace tovix::pages {

class COptionPage : public DUDedovuvPropPage {
  Q_OBJECT

 public:
  explicit COptionPage(PageHost& host);
  void UpdateStatus(const adapter::AdapterInfo& info, const adapter::LinkStatus& status) override;
  int refreshes() const { return refreshes_; }

 protected:
  void SizeOnActivate() override;

 private:
  int refreshes_ = 0;
};

}  // namespace tovix::pages
