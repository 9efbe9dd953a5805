/*
 * Runs the page with two lists: the cells in range and the stored profiles and groups. A status
 * refresh brings the driver's cell snapshot, which is copied once and shown until a scan, a timer
 * or a reset asks for a new one; the profile list is rebuilt from the current store in the same
 * way. Two flags, one per list, say whether the shown rows are still good. Every command button's
 * state is worked out in one place from rights, adapter, radio and store. The page must be
 * initialised before lists or timers are used.
 */
#include "pages/network_page.h"

#include <unistd.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <algorithm>
#include <cstdlib>
#include <exception>

#include "adapter/channels.h"
#include "appcore/browser.h"
#include "appcore/fatal_error.h"
#include "appcore/platform_facts.h"
#include "appcore/rights.h"
#include "editor/profile_values.h"
#include "ipsettings/ap_address.h"
#include "platform/card/driver_contract.h"
#include "platform/utf8_text.h"
#include "profiles/profile_store.h"
#include "resources/artwork.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "winframe/dialog_builder.h"

namespace tovix::pages {

namespace {

using namespace std::chrono_literals;

// Works only as long as the fourteen labels have consecutive ids: channel 1 gives the first label,
// channel 14 the one 13 further on.
constexpr int kChannelLabel2GhzBase = resources::kStrChannelLabel1 - 1;  // + channel 1-14

constexpr int kImageFolder = 157, kImageEmpty = 159, kImageCheck = 181, kImageFolderCheck = 182;
constexpr int kBitmapUp = 186, kBitmapDown = 187;

// Message parameters of the sheet.
constexpr frame::WParam kModalPush = 1;
// Second parameters of UM_BUSY, sent with 0 as the first; a message with 1 ends the busy state.
constexpr frame::LParam kBusyScanning = 0;
constexpr frame::LParam kBusySetupConfirmed = 1;

using profiles::kMaxProfiles;
using profiles::kMaxProfilesAndGroups;

// No key equals it: no row is the connected one.
const QString kNoConnectedRow = QStringLiteral("ZZZZZZZZZZ");

QString Str(int id) {
  return resources::LoadString(id);
}

// A row key is the driver's bytes, one character each, so that two cells never share a
// key through the code page's conversion.
QString BytesKey(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The text upper-cased byte by byte, double-byte characters of code page 932 unchanged;
// on a UTF-8 machine only ASCII letters (the bytes of a longer character stay whole).
std::string UpperBytes(std::string text) {
  // The two flags exclude each other; with neither set the bytes are taken as a single-byte Latin
  // code page.
  const bool dbcs = app::Facts().code_page == 932;
  const bool utf8 = app::Facts().code_page == platform::kCodePageUtf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (dbcs && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC))) {
      // Steps over the trail byte, which may itself lie between 'a' and 'z'. Changing a trail byte
      // of 0x61 to 0x41 would turn the character into another one.
      ++i;
    } else if (byte >= 'a' && byte <= 'z') {
      text[i] = static_cast<char>(byte - 0x20);
    } else if (!dbcs && !utf8 && byte >= 0xE0 && byte != 0xF7 && byte != 0xFF) {
      // For example 0xE9 becomes 0xC9. Two bytes are left out: 0xF7 is the division sign, and 0xFF
      // has its capital elsewhere than 0x20 below.
      text[i] = static_cast<char>(byte - 0x20);  // the Latin letters of code page 1252
    }
  }
  return text;
}

// Reads the digits at the start and ignores the rest. Text without leading digits, such as "--" or
// an empty cell, gives 0.
int LeadingInt(const QString& text) {
  return std::atoi(text.toLatin1().constData());
}

// Left-aligned are columns 0 and 1 of the cell list and 0 to 2 of the profile list, which hold
// modes and names; the others are centred.
Qt::Alignment HeaderAlignment(bool available, int column) {
  const int last_left = available ? 1 : 2;
  return column <= last_left ? Qt::AlignLeft : Qt::AlignHCenter;
}

}  // namespace

// ------------------------------------------------------------------ the filter dialog

CDisplayModeDlg::CDisplayModeDlg(int filter, QWidget* parent) : QDialog(parent), filter_(filter) {
  // Filters 0 and 1 have a radio button each; any other value selects the third.
  frame::BuildDialogWindow(this, resources::kDialogDisplayMode);
  const int selected = filter == 0 ? 1038 : filter == 1 ? 1039 : 1012;
  if (auto* radio = qobject_cast<QRadioButton*>(frame::DialogItem(this, selected)))
    radio->setChecked(true);
}

void CDisplayModeDlg::accept() {
  const auto checked = [this](int id) {
    const auto* radio = qobject_cast<QRadioButton*>(frame::DialogItem(this, id));
    return radio != nullptr && radio->isChecked();
  };
  // The reverse of the constructor's choice, with 2 also standing for no button checked. It runs
  // on OK only, so a cancelled dialog keeps the filter it was opened with.
  filter_ = checked(1038) ? 0 : checked(1039) ? 1 : 2;
  QDialog::accept();
}

// ------------------------------------------------------------------ the page

CNetworkPage::SortState& CNetworkPage::AvailableSort() {
  // One state for the whole process: it outlives the page, so a page built anew sorts as the last
  // one did. The calls return a reference, and a change is seen by all users.
  static SortState state;
  return state;
}

CNetworkPage::SortState& CNetworkPage::ProfileSort() {
  static SortState state;
  return state;
}

template <class F>
void CNetworkPage::Guarded(F&& handler) {
  // Runs a handler and turns whatever it throws into a fatal-error report. Qt does not support
  // exceptions passing through its event loop, so entry points from signals, timers and the sheet
  // go through here.
  try {
    handler();
  } catch (...) {
    ReportFatalError(app::FatalCodeOf(std::current_exception()));
  }
}

QPushButton* CNetworkPage::Button(int id) const {
  // Null when the template has no such button or the control is of another type; most callers test
  // for it.
  return qobject_cast<QPushButton*>(frame::DialogItem(this, id));
}

QString CNetworkPage::ScanRangeText() const {
  const auto* line = qobject_cast<QLabel*>(frame::DialogItem(this, kIdScanRange));
  return line == nullptr ? QString() : line->text();
}

void CNetworkPage::OnInitDialog() {
  Guarded([this] { InitDialog(); });
}

void CNetworkPage::InitDialog() {
  // The base class comes first, as the later steps look up the dialog's controls. Timers and lists
  // must exist before the commands are connected, because the handlers use both without testing.
  DUDedovuvPropPage::OnInitDialog();
  timers_ = std::make_unique<frame::WindowTimers>(this, host().Clock());
  // Counted in seconds: ArmCheckTimer multiplies it by 1000 and treats values below 1 as 1, so 0
  // gives a check each second.
  check_period_ = host().Settings().AutoProfileCheckTImer;
  CreateLists();
  InsertListColumns();
  display_filter_ = 0;
  scan_taken_ = false;
  profile_list_current_ = false;
  UpdateButtons();

  SetListImages();
  NameListsForKeyboardAndReaders();
  ConnectCommands();
}

// The lists' images and the headers' sort arrows share this side.
int CNetworkPage::ListImageSide() {
  return app::ScaleLength(12);
}

void CNetworkPage::CreateLists() {
  // The page is the parent and so owns the list. The rectangle is in dialog units and is mapped to
  // pixels with the dialog's font.
  const auto make_list = [this](int id, const QRect& rect) {
    auto* list = new ui::CNetListCtrl(this);
    list->setObjectName(QString::number(id));
    list->setFont(frame::DialogFont());
    list->setGeometry(frame::MapDialogRect(rect));
    list->Prepare();
    list->SetPeerToPeerText(Str(resources::kStrPeerToPeer));
    list->show();
    return list;
  };
  available_ = make_list(kIdAvailableList, {6, 30, 322, 61});
  profiles_ = make_list(kIdProfileList, {6, 120, 322, 49});
  profiles_->SetModeColumn(1);
  // Rows of the profile list are known by their name in column 0, which is what the connected key
  // and the group key are compared with.
  profiles_->SetKeyFromText(true, 0);
  available_->SetModeColumn(0);
  // Cells in range may share an SSID, so no column's text can serve as the key; FillAvailableList
  // gives each row one made by CellKey.
  available_->SetKeyFromText(false);
}

void CNetworkPage::InsertListColumns() {
  // Works out all the widths first and inserts the columns afterwards, since the SSID column can
  // be cut back only when the sum is known.
  const int side = ListImageSide();
  // The widths of the original layout, widened where this font needs more for the texts
  // a column can hold (the mode column also holds the image) and for its heading with the
  // sort arrow; then the SSID column gives back what the list's width lacks, so that no
  // horizontal scroll bar comes up.
  const QFontMetrics metrics(frame::DialogFont());
  // One style serves both lists, for the margins as well as the scroll bar's width.
  const QStyle* style = available_->style();
  // The item view keeps this margin on each side of a cell's layout and again of its text.
  const int cell_margin =
      2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, available_) + 1);
  // Room beside a heading's text: the header's margin on both sides, the sort arrow and a small
  // gap.
  const int heading_room = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, available_) +
                           available_->Header()->BitmapSide() + app::ScaleLength(6);
  const auto fit = [&](int width, const QString& heading, std::initializer_list<QString> texts,
                       int extra = 0) {
    // The widest of three needs wins. With a layout width of 70, a heading of 50 plus 25 of room,
    // and a text of 60 with a cell margin of 6, the needs are 70, 75 and 72, so the column gets
    // 75.
    int needed = metrics.horizontalAdvance(heading) + heading_room;
    for (const QString& text : texts)
      needed = std::max(needed, metrics.horizontalAdvance(text) + extra + 2 * cell_margin);
    return std::max(width, needed);
  };
  const QStringList modes = {Str(resources::kStrAccessPoint), Str(resources::kStrPeerToPeer)};
  // Only a sample to measure: no channel has to be in range for the column to fit such a text.
  // 5.745 GHz is what 5000 + 5 * 149 MHz gives.
  const QString widest_channel = QStringLiteral("A/149/5.745GHz");
  const int image = side + cell_margin;
  // The entries stand in column order, because InsertColumn below picks them by index.
  std::vector<int> available_widths = {
      fit(app::ScaleTextLength(88), Str(resources::kStrMode), {modes[0], modes[1]}, image),
      fit(app::ScaleLength(106), Str(resources::kStrSsid), {}),
      fit(app::ScaleLength(106), Str(resources::kStrChannel), {widest_channel}),
      fit(app::ScaleLength(80), Str(resources::kStrRssi), {QStringLiteral("100")}),
      fit(app::ScaleTextLength(70), Str(resources::kStrEncryption),
          {Str(resources::kStrListEnable), Str(resources::kStrAutoSelect)})};
  // Every first column is shown left-aligned.
  std::vector<int> profile_widths = {
      fit(app::ScaleTextLength(90), Str(resources::kStrProfileName), {}, image),
      fit(app::ScaleTextLength(72), Str(resources::kStrMode), {modes[0], modes[1]}),
      fit(app::ScaleTextLength(106), Str(resources::kStrSsid), {}),
      fit(app::ScaleTextLength(106), Str(resources::kStrChannel), {widest_channel}),
      fit(app::ScaleTextLength(88), Str(resources::kStrEncryption),
          {Str(resources::kStrStaticSetting), Str(resources::kStrDynamicSetting)})};
  // Cuts one column by the excess, with the vertical scroll bar counted as present. For a room of
  // 320, a total of 340 and an SSID width of 106, the column shrinks to 86, but not below what its
  // heading needs.
  const auto give_back = [&](ui::CNetListCtrl* list, std::vector<int>& widths, int ssid) {
    const int room = list->width() - 2 * list->frameWidth() -
                     style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    int total = 0;
    for (const int w : widths) total += w;
    const int least = fit(0, Str(resources::kStrSsid), {});
    if (total > room) widths[ssid] = std::max(least, widths[ssid] - (total - room));
  };
  // The SSID is column 1 among the cells and column 2 among the profiles.
  give_back(available_, available_widths, 1);
  give_back(profiles_, profile_widths, 2);
  available_->InsertColumn(0, Str(resources::kStrMode), Qt::AlignLeft, available_widths[0]);
  available_->InsertColumn(1, Str(resources::kStrSsid), Qt::AlignLeft, available_widths[1]);
  available_->InsertColumn(2, Str(resources::kStrChannel), Qt::AlignHCenter, available_widths[2]);
  available_->InsertColumn(3, Str(resources::kStrRssi), Qt::AlignHCenter, available_widths[3]);
  available_->InsertColumn(4, Str(resources::kStrEncryption), Qt::AlignHCenter,
                           available_widths[4]);
  profiles_->InsertColumn(0, Str(resources::kStrProfileName), Qt::AlignLeft, profile_widths[0]);
  profiles_->InsertColumn(1, Str(resources::kStrMode), Qt::AlignLeft, profile_widths[1]);
  profiles_->InsertColumn(2, Str(resources::kStrSsid), Qt::AlignLeft, profile_widths[2]);
  profiles_->InsertColumn(3, Str(resources::kStrChannel), Qt::AlignHCenter, profile_widths[3]);
  profiles_->InsertColumn(4, Str(resources::kStrEncryption), Qt::AlignHCenter, profile_widths[4]);
}

void CNetworkPage::SetListImages() {
  const int side = ListImageSide();
  // The order gives the image numbers that FillProfileList uses: 0 group, 1 profile, 2 profile in
  // use, 3 group in use.
  profiles_->SetImageList(
      {resources::LoadIcon(kImageFolder), resources::LoadIcon(kImageEmpty),
       resources::LoadIcon(kImageCheck), resources::LoadIcon(kImageFolderCheck)},
      side);
  // Image 1, the check, marks the connected cell; the other rows get 0.
  available_->SetImageList({resources::LoadIcon(kImageEmpty), resources::LoadIcon(kImageCheck)},
                           side);
  for (ui::CNetListCtrl* list : {available_, profiles_}) {
    // The sort state may come from an earlier page, so the arrow's direction is read from it and
    // not assumed.
    const SortState& sort = list == available_ ? AvailableSort() : ProfileSort();
    list->Header()->SetSectionBitmap(0, sort.direction > 0 ? kBitmapUp : kBitmapDown);
  }
}

void CNetworkPage::NameListsForKeyboardAndReaders() {
  // The labels name the lists for screen readers.
  if (auto* label = qobject_cast<QLabel*>(findChild<QWidget*>("static1")))
    label->setBuddy(available_);
  if (auto* label = qobject_cast<QLabel*>(findChild<QWidget*>("static2")))
    label->setBuddy(profiles_);
  available_->setAccessibleName(resources::DialogText(dialog_id(), "S1"));
  profiles_->setAccessibleName(resources::DialogText(dialog_id(), "S2"));
  // Both lists were created after the template's controls and would come last in the tab order.
  // These calls put each one between the buttons above and below it.
  setTabOrder(Button(kIdDisplayMode), available_);
  setTabOrder(available_, Button(kIdAddToProfiles));
  setTabOrder(Button(kIdScan), profiles_);
  setTabOrder(profiles_, Button(kIdAdd));
}

void CNetworkPage::ConnectCommands() {
  // A button that the template lacks is skipped. The handler runs inside Guarded, so the handlers
  // themselves may throw.
  const auto on_click = [this](int id, void (CNetworkPage::*handler)()) {
    if (QPushButton* button = Button(id))
      connect(button, &QPushButton::clicked, this,
              [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  on_click(kIdScan, &CNetworkPage::OnScan);
  on_click(kIdDisplayMode, &CNetworkPage::OnDisplayMode);
  on_click(kIdApSetting, &CNetworkPage::OnApSetting);
  on_click(kIdAdd, &CNetworkPage::OnAdd);
  on_click(kIdModify, &CNetworkPage::OnModify);
  on_click(kIdDelete, &CNetworkPage::OnDelete);
  on_click(kIdAddToProfiles, &CNetworkPage::OnAddToProfiles);
  on_click(kIdConnect, &CNetworkPage::OnConnect);
  // AP Setting has no visible button: Ctrl+Shift+A on the page reaches it while it is allowed.
  auto* ap = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), this);
  // The shortcut works while the page or one of its controls has the focus, and not from elsewhere
  // in the sheet.
  ap->setContext(Qt::WidgetWithChildrenShortcut);
  connect(ap, &QShortcut::activated, this, [this] { PressIfEnabled(kIdApSetting); });

  for (ui::CNetListCtrl* list : {available_, profiles_}) {
    // Double click and Return do the main command of the list they happen in: adding the cell to
    // the profiles, or modifying the profile.
    const int command = list == available_ ? kIdAddToProfiles : kIdModify;
    connect(list->Header(), &QHeaderView::sectionClicked, this,
            [this, list](int column) { Guarded([&] { OnColumnClick(list, column); }); });
    connect(list, &QTreeWidget::itemPressed, this, [this] { Guarded([&] { UpdateButtons(); }); });
    connect(list, &QTreeWidget::itemDoubleClicked, this,
            [this, command] { PressIfEnabled(command); });
    connect(list, &ui::CNetListCtrl::returnPressed, this, [this, list, command] {
      // Return may be pressed with no row marked, and then there is nothing for the command to
      // work on.
      if (list->SelectionMark() >= 0) PressIfEnabled(command);
    });
  }
}

// Keyboard and mouse shortcuts go through the button itself, so the conditions UpdateButtons has
// applied hold for them too. The click runs the handler connected to the button.
void CNetworkPage::PressIfEnabled(int id) {
  QPushButton* button = Button(id);
  if (button != nullptr && button->isEnabled()) button->click();
}

void CNetworkPage::SizeOnActivate() {
  Guarded([this] { Activate(); });
}

void CNetworkPage::Activate() {
  // Each showing of the page sizes the sheet, brings the lists up to date and starts the 30 second
  // refresh timer.
  host().SizeSheetToPage(*this, kIdPlaceholder);
  if (const QWidget* placeholder = frame::DialogItem(this, kIdPlaceholder))
    setFixedWidth(placeholder->width());
  // A good profile list is kept and only a fresh cell snapshot is asked for. Otherwise the record
  // is read again and the profiles are filled from it.
  if (profile_list_current_)
    Reset(kResetScan, false);
  else
    Reset(kResetProfiles, true);
  // Filled from the copy already held, so the last known cells are on screen until the next
  // snapshot arrives.
  FillAvailableList(current_bssid_);
  UpdateButtons();
  timers_->Set(kTimerListRefresh, platform::Millis(30000));
}

// ------------------------------------------------------------------ refresh

void CNetworkPage::UpdateStatus(const adapter::AdapterInfo&, const adapter::LinkStatus& status) {
  // Counted before the test, so refreshes that arrive ahead of the page's creation are included.
  ++refreshes_;
  if (!created()) return;
  Guarded([&] { Refresh(status); });
}

void CNetworkPage::Refresh(const adapter::LinkStatus& status) {
  // The link's values are stored before the early returns: FillAvailableList compares the cells
  // with them and UpdateButtons reads the network type, whoever calls these.
  link_ssid_ = status.ssidText;
  link_network_type_ = status.networkType;
  // The type means something only when the driver has marked it as valid; UpdateButtons tests this
  // flag before using the type.
  link_type_valid_ = (status.validityB & adapter::valid::kNetworkType) != 0;
  if (!app::IsAdministrator()) return;
  if (!host().IsManagerInControl()) {
    // While the wireless service has the adapter, the lists stay as they are and the commands are
    // switched off directly.
    for (const int id : {kIdAddToProfiles, kIdAdd, kIdDelete, kIdModify, kIdConnect, kIdScan})
      if (QPushButton* button = Button(id)) button->setEnabled(false);
    return;
  }
  // Entered when either list is out of date. FillProfileList returns at once if its own list is
  // still good, so a missing snapshot does not rebuild the profiles on each refresh.
  if (!profile_list_current_ || !scan_taken_) {
    FillProfileList();
    if (status.hasData != 0 && !scan_taken_) {
      // One snapshot is taken, and later refreshes leave the cells alone until Reset clears the
      // flag. The list therefore does not change under the user at every tick.
      scan_taken_ = true;
      scan_copy_ = status.bssList;
      // Kept for refills that come without a status: the timer, the filter dialog and the page's
      // activation.
      current_bssid_ = status.bssidText;
      FillAvailableList(current_bssid_);
    } else if (!scan_taken_ && available_->RowCount() > 0 &&
               host().SendToSheet(frame::UM_IS_RADIO_ON) == 0) {
      // The radio went off: no snapshot brings the cells, and the list must not keep them.
      FillAvailableList(current_bssid_);
    }
  }
  UpdateButtons();
}

// Marks the lists as out of date, with the record read again first if asked, so that the profiles
// are filled from the new data.
void CNetworkPage::Reset(int bits, bool reload) {
  // Only the flag is cleared. The copied cells remain and can be shown until the next refresh
  // replaces them.
  if ((bits & kResetScan) != 0) scan_taken_ = false;
  if (reload) host().ReloadCurrentRecord();
  if ((bits & kResetProfiles) != 0) {
    // The list is filled now and then marked as out of date, so the next refresh fills it once
    // more and shows what has changed in the meantime.
    FillProfileList();
    profile_list_current_ = false;
  }
}

void CNetworkPage::ResetLists() {
  // Unlike Reset this empties both lists and drops the copied cells, so nothing of the former
  // adapter can come back through a refill. The counter also runs while the page does not exist.
  ++list_resets_;
  if (!created()) return;
  available_->DeleteAllRows();
  available_->SetConnectedKey(kNoConnectedRow);
  profiles_->DeleteAllRows();
  scan_copy_.clear();
  scan_taken_ = false;
  profile_list_current_ = false;
  UpdateButtons();
}

void CNetworkPage::RefreshListsAndState() {
  ++list_refreshes_;
  if (!created()) return;
  // The adapter is back after a connect's restart: the commands may be used again.
  profile_buttons_allowed_ = true;
  Reset(kResetBoth, true);
  FillAvailableList(current_bssid_);
  UpdateButtons();
}

void CNetworkPage::FillAvailableList(const std::string& bssid) {
  // The marked row is remembered by its SSID, since the row numbers mean nothing after the refill
  // and the sort.
  const int mark = available_->SelectionMark();
  const QString remembered = mark >= 0 ? available_->CellText(mark, 1) : QString();
  // One repaint for the whole refill.
  const ui::CNetListCtrl::UpdatesPaused paused(*available_);
  available_->DeleteAllRows();
  available_->SetConnectedKey(kNoConnectedRow);
  // With the radio off the list stays empty; the rows have already gone at this point, and the
  // pause on repainting ends with the scope.
  if (host().SendToSheet(frame::UM_IS_RADIO_ON) == 0) return;

  // A Peer-to-Peer partner that reports no signal has none worth a number: when the
  // profile in use is a Peer-to-Peer one its "0" shows as "--".
  bool peer_profile_in_use = false;
  // Depends on the profile list being filled first, which is the order Refresh follows. With no
  // profile in use the connected key matches no name and the flag stays false.
  for (int r = 0; r < profiles_->RowCount(); ++r)
    if (profiles_->CellText(r, 0) == profiles_->ConnectedKey())
      peer_profile_in_use = profiles_->CellText(r, 1) == Str(resources::kStrPeerToPeer);

  // Filter 0 shows everything, 1 hides type 1 and 2 hides type 0. A cell of any other type passes
  // each filter.
  const auto filtered_out = [this](const adapter::BssEntry& e) {
    return (e.networkType == 0 && display_filter_ == 2) ||
           (e.networkType == 1 && display_filter_ == 1);
  };
  // The original card's list shows the first 32 of the driver's; a computer of today's
  // shows up to 256 of those the filter lets through, the strongest when more are in range.
  std::vector<const adapter::BssEntry*> shown;
  if (app::Facts().code_page == platform::kCodePageUtf8) {
    // The rows are pointers into the copied snapshot, which must not change before the loop below
    // has used them.
    for (const adapter::BssEntry& e : scan_copy_)
      if (!filtered_out(e)) shown.push_back(&e);
    if (shown.size() > kMaxCellsOfToday) {
      // Sorted only when some have to be dropped; otherwise the driver's order stands. Cells of
      // equal strength keep their order.
      std::stable_sort(shown.begin(), shown.end(), [](const auto* a, const auto* b) {
        return LeadingInt(QString::fromStdString(a->rssiText)) >
               LeadingInt(QString::fromStdString(b->rssiText));
      });
      shown.resize(kMaxCellsOfToday);
    }
  } else {
    // Here the limit comes before the filter: of 40 cells the first 32 are looked at, and if the
    // filter hides 10 of those, 22 rows are shown.
    const std::size_t count = std::min(kMaxCells, scan_copy_.size());
    for (std::size_t i = 0; i < count; ++i)
      if (!filtered_out(scan_copy_[i])) shown.push_back(&scan_copy_[i]);
  }
  int row = 0;
  for (const adapter::BssEntry* cell : shown) {
    const adapter::BssEntry& e = *cell;
    QString mode;
    if (e.networkType == 0)
      mode = Str(resources::kStrAccessPoint);
    else if (e.networkType == 1)
      mode = Str(resources::kStrPeerToPeer);
    // All three must match. The BSSID alone is not enough, as one address may be listed with
    // several names or types.
    const bool connected =
        e.bssidText == bssid && e.ssidText == link_ssid_ && e.networkType == link_network_type_;
    available_->SetCell(row, 0, mode, connected ? 1 : 0);
    available_->SetCell(row, 1, frame::SsidText(e.ssidText));
    available_->SetCell(row, 2, frame::AnsiText(e.channelText));
    // Needs all of this at once: a Peer-to-Peer cell, a Peer-to-Peer profile in use and a reported
    // "0". An access point with "0" keeps its number.
    const bool no_signal = e.networkType == 1 && peer_profile_in_use && e.rssiText == "0";
    available_->SetCell(row, 3, no_signal ? QStringLiteral("--") : frame::AnsiText(e.rssiText));
    const QString encryption = Str(editor::CellEncryptionString(e.privacy));
    available_->SetCell(row, 4, encryption);
    if (card::HasSuites(e.privacy)) {
      // Today's names are longer than the original "Enable": the column grows to show them.
      const int needed =
          QFontMetrics(frame::DialogFont()).horizontalAdvance(encryption) + app::ScaleLength(14);
      if (available_->columnWidth(4) < needed) available_->setColumnWidth(4, needed);
    }
    // The key goes with the row through sorting, so the connected cell is found again wherever it
    // ends up.
    const QString key = CellKey(e);
    if (connected) available_->SetConnectedKey(key);
    available_->SetItemData(row, key);
    ++row;
  }
  if (row > 0) {
    // Without a match the first row is marked. If several rows have the remembered SSID, the last
    // of them is taken, because the loop does not stop.
    int select = 0;
    for (int r = 0; r < row; ++r)
      if (available_->CellText(r, 1) == remembered) select = r;
    available_->MarkRow(select);
  }
  SortList(available_, false);
}

QString CNetworkPage::ProfileChannelText(int channel, int band) const {
  // The text has a band letter, a slash and the channel. SetScanRangeLine takes it apart again by
  // its slashes, so the two must change together.
  if (channel >= 1 && channel <= 14) {
    QString label = Str(kChannelLabel2GhzBase + channel);
    label.remove(u' ');
    // The space puts channels 1 to 9 ahead of 10 to 14 when the column is sorted as text, since a
    // space sorts before any character that can follow the slash there.
    return (channel <= 9 ? QStringLiteral("B/ ") : QStringLiteral("B/")) + label;
  }
  if (channel >= 34 && channel <= 165)
    return QString::fromStdString(
        adapter::FormatChannel(static_cast<std::uint32_t>(5000 + 5 * channel)));
  if (channel == 0) {
    // Automatic choice within one band keeps that band's letter. With both bands there is no
    // letter and no slash, which SetScanRangeLine reads as 5 GHz and 2.4 GHz together.
    const QString prefix = band == 0   ? QStringLiteral("B/")
                           : band == 1 ? QStringLiteral("A/")
                                       : QString();
    return prefix + Str(resources::kStrAutoSelection);
  }
  // Channels 15-33 have no label of their own (the table's ids there belong to other texts).
  return Str(resources::kStrAutoSelection);
}

// Rebuilds the rows unless the flag says they are good, so a caller that has changed the store
// must clear the flag first.
void CNetworkPage::FillProfileList() {
  profiles::ProfileStore* store = host().CurrentStore();
  if (store == nullptr || profile_list_current_) return;
  const auto profile_count = static_cast<int>(store->profiles.size());
  // A valid index decides over the stored name. With an index out of range the name is looked up
  // instead, and both indexes in the store are set to the place where it was found.
  std::string current = store->currentName;
  if (store->currentIndex >= 0 && store->currentIndex < profile_count) {
    const std::string& at_index =
        store->profiles[static_cast<std::size_t>(store->currentIndex)].ConfigurationName;
    if (at_index != current) current = at_index;
  } else {
    for (int j = 0; j < profile_count; ++j)
      if (store->profiles[static_cast<std::size_t>(j)].ConfigurationName == current) {
        store->selectedIndex = j;
        store->currentIndex = j;
      }
  }

  const ui::CNetListCtrl::UpdatesPaused paused(*profiles_);
  profiles_->DeleteAllRows();
  // Until a row turns out to be in use, the key is one that no row should match, so no former
  // connection stays marked.
  profiles_->SetConnectedKey(kNoConnectedRow);
  profile_list_current_ = true;
  QString range;
  for (int i = 0; i < profile_count; ++i) {
    const profiles::WlanProfile& p = store->profiles[static_cast<std::size_t>(i)];
    // Compared by name, so the settled name above decides which row is checked, marked and shown
    // in the range line.
    const bool in_use = p.ConfigurationName == current;
    const QString name = frame::AnsiText(p.ConfigurationName);
    profiles_->SetCell(i, 0, name, in_use ? 2 : 1);
    profiles_->SetCell(
        i, 1,
        Str(p.NetworkConnectionType == 0 ? resources::kStrPeerToPeer : resources::kStrAccessPoint));
    profiles_->SetCell(i, 2, frame::AnsiText(p.NetworkName));
    const QString channel = ProfileChannelText(p.clist, p.NetBand);
    profiles_->SetCell(i, 3, channel);
    // The first condition that holds decides: a security suite, then security switched off, then
    // dynamic and finally static keys. The later fields are not looked at once a suite is set.
    profiles_->SetCell(i, 4,
                       p.SecuritySuite != 0
                           ? Str(editor::ModeString(editor::kModeSuiteBase + p.SecuritySuite))
                       : p.EnableSecurity == 0  ? Str(resources::kStrListBlank)
                       : p.DynamicSecurity != 0 ? Str(resources::kStrDynamicSetting)
                                                : Str(resources::kStrStaticSetting));
    if (in_use) {
      range = channel;
      profiles_->SetConnectedKey(name);
      profiles_->MarkRow(i);
    }
  }
  if (host().Settings().AutoProfile) {
    profiles_->SetGroupKey(QString());
    // Groups follow the profiles: with 3 profiles the first group is row 3. Only column 0 is
    // filled, and ClassifyRow recognises a group by its empty channel column.
    for (std::size_t j = 0; j < store->groups.size(); ++j) {
      const std::string& group = store->groups[j].GroupName;
      const bool in_use = group == store->groupName;
      const QString name = frame::AnsiText(group);
      profiles_->SetCell(profile_count + static_cast<int>(j), 0, name, in_use ? 3 : 0);
      if (in_use) profiles_->SetGroupKey(name);
    }
  }
  // Empty when no profile is in use; the line then names both bands and no channel.
  SetScanRangeLine(range);
  SortList(profiles_, false);
}

void CNetworkPage::SetScanRangeLine(const QString& t) {
  const QString only = QStringLiteral(" ") + Str(resources::kStrOnly);
  // The number of slashes tells the form of the text. None means both bands, one is a band letter
  // with the rest, two is letter, channel and frequency. Beyond two, mode and channel stay empty.
  const auto slashes = t.count(u'/');
  QString mode, channel;
  if (slashes == 0) {
    mode = QStringLiteral("5GHz + 2.4GHz");
    channel = t;
  } else if (slashes <= 2) {
    if (t.startsWith(u'A'))
      mode = QStringLiteral("5GHz") + only;
    else if (t.startsWith(u'B') || t.startsWith(u'G'))
      mode = QStringLiteral("2.4GHz") + only;
    // With one slash the text after the letter is kept. With two, "A/149/5.745GHz" has its second
    // slash at 5, so the part from 6 on, "5.745GHz", is shown.
    channel = slashes == 1 ? t.mid(2) : t.mid(t.indexOf(u'/', 2) + 1);
  }
  if (auto* line = qobject_cast<QLabel*>(frame::DialogItem(this, kIdScanRange))) {
    line->setText(resources::FormatMessage(Str(resources::kStrScanRange), {mode, channel}));
    line->show();
  }
}

// Gives 0 for a profile, 1 for a group and -1 for a name not in the list. It judges by the rows
// shown and not by the store, so the list must be up to date.
int CNetworkPage::ClassifyRow(const QString& name) const {
  if (profiles_ == nullptr) return -1;
  for (int r = 0; r < profiles_->RowCount(); ++r)
    if (profiles_->CellText(r, 0) == name)
      return profiles_->CellText(r, 3).trimmed().isEmpty() ? 1 : 0;
  return -1;
}

// Lifting the ban does not enable anything by itself; UpdateButtons still tests its other
// conditions.
void CNetworkPage::SetAllowProfileButtons(bool allow) {
  profile_buttons_allowed_ = allow;
  UpdateButtons();
}

void CNetworkPage::UpdateButtons() {
  // Works all states out afresh from the current conditions, so it can be called at any time and
  // as often as wanted. Everything starts as off and must earn being on.
  if (!created()) return;
  bool add_to_profiles = false, add = false, remove = false, modify = false, connect = false,
       scan = false, ap_setting = false;
  const profiles::ProfileStore* store = host().CurrentStore();
  // One failing condition is enough to leave every command in the table off. The null test on the
  // store also protects the counts read below.
  if (app::IsAdministrator() && host().SendToSheet(frame::UM_IS_USABLE) != 0 &&
      host().IsManagerInControl() && host().SendToSheet(frame::UM_IS_RADIO_ON) != 0 &&
      profile_buttons_allowed_ && store != nullptr) {
    const auto profiles = static_cast<int>(store->profiles.size());
    const auto groups = static_cast<int>(store->groups.size());
    add_to_profiles = available_->RowCount() > 0 && profiles < kMaxProfiles;
    // With automatic switching on, profiles and groups share one limit, as the Add command can
    // then make either of them.
    add = host().Settings().AutoProfile ? profiles + groups < kMaxProfilesAndGroups
                                        : profiles < kMaxProfiles;
    // These need a stored profile. Groups alone do not enable them.
    remove = modify = connect = profiles >= 1;
    scan = true;
    // Only for a link to an access point, and only when the driver has vouched for the network
    // type.
    ap_setting = link_type_valid_ && link_network_type_ == 0;
  }
  // Comes last because it overrides all of the above: during a group walk a command would change
  // the store under it.
  if (group_switching_)
    add_to_profiles = add = remove = modify = connect = scan = ap_setting = false;
  // The filter button is not in the table, so the list can be filtered whatever the state of the
  // adapter.
  const std::pair<int, bool> states[] = {{kIdAddToProfiles, add_to_profiles},
                                         {kIdAdd, add},
                                         {kIdDelete, remove},
                                         {kIdModify, modify},
                                         {kIdConnect, connect},
                                         {kIdScan, scan},
                                         {kIdApSetting, ap_setting}};
  for (const auto& [id, enabled] : states)
    if (QPushButton* button = Button(id)) button->setEnabled(enabled);
}

// ------------------------------------------------------------------ sorting

int CNetworkPage::CompareText(const QString& a, const QString& b, bool pad_one_char,
                              int direction) {
  std::string x = frame::AnsiBytes(a);
  std::string y = frame::AnsiBytes(b);
  if (pad_one_char) {
    // A single digit gets a leading zero: "7" becomes "07" and sorts before "42", where plain text
    // would put it after, since '7' is greater than '4'.
    if (x.size() == 1) x.insert(0, "0");
    if (y.size() == 1) y.insert(0, "0");
  }
  // Compared in upper case, so names that differ only in case count as equal. Only these copies
  // change, not the cells.
  const int order = UpperBytes(std::move(x)).compare(UpperBytes(std::move(y)));
  return order < 0 ? -direction : order > 0 ? direction : 0;
}

QString CNetworkPage::CellKey(const adapter::BssEntry& e) {
  // Made of the same three fields that decide whether a cell is the connected one, so rows that
  // differ in any of them are kept apart.
  return BytesKey(e.bssidText + e.ssidText + std::to_string(e.networkType));
}

int CNetworkPage::CompareNumeric(const QString& a, const QString& b, int direction) {
  return LeadingInt(a) > LeadingInt(b) ? direction : -direction;
}

void CNetworkPage::OnColumnClick(ui::CNetListCtrl* list, int column) {
  SortState& sort = list == available_ ? AvailableSort() : ProfileSort();
  // A click on another column starts ascending, and a second click on the same one turns the order
  // round: 1, then -1, then 1 again.
  sort.direction = column != sort.column ? 1 : -sort.direction;
  sort.column = column;
  SortList(list, true);
}

void CNetworkPage::SortList(ui::CNetListCtrl* list, bool on_click) {
  const bool available = list == available_;
  // A copy, so the column and direction stay the same through the whole sort.
  const SortState sort = available ? AvailableSort() : ProfileSort();
  // Column 3 holds numbers only in the list of cells; in the profile list it is the channel, which
  // is compared as text.
  const bool rssi = available && sort.column == 3;
  list->SortRows([&](int a, int b) {
    const QString x = list->CellText(a, sort.column);
    const QString y = list->CellText(b, sort.column);
    return rssi && on_click ? CompareNumeric(x, y, sort.direction)
                            : CompareText(x, y, rssi, sort.direction);
  });
  // The headers are brought into line after each sort, so the arrow always belongs to the order on
  // screen.
  ShowSortBitmaps(list);
}

void CNetworkPage::ShowSortBitmaps(ui::CNetListCtrl* list) {
  const bool available = list == available_;
  const SortState& sort = available ? AvailableSort() : ProfileSort();
  QTreeWidgetItem* head = list->headerItem();
  for (int c = 0; c < list->columnCount(); ++c) {
    // Set again for each column, in the same alignment the columns were inserted with.
    head->setTextAlignment(c, HeaderAlignment(available, c) | Qt::AlignVCenter);
    // Bitmap 0 removes an arrow, so the one left on the formerly sorted column goes when another
    // is chosen.
    list->Header()->SetSectionBitmap(c, c != sort.column     ? 0
                                        : sort.direction > 0 ? kBitmapUp
                                                             : kBitmapDown);
  }
}

// ------------------------------------------------------------------ commands

void CNetworkPage::OnScan() {
  // Polling is stopped before the scan is asked for and allowed again only after the 5 second
  // wait, so no refresh takes a snapshot while the scan is still running.
  host().SendToSheet(frame::UM_STATUS, 0, app::kStatusStopPolling);
  host().SendToSheet(frame::UM_BUSY, 0, kBusyScanning);
  // Asked at once, so that the driver scans during the wait and the refresh after it
  // shows this scan's cells (a request posted would wait for the end of this handler).
  host().SendToSheet(frame::UM_SCAN);
  // Only asks for a new snapshot: the rows on screen stay until the first refresh after the wait
  // brings this scan's cells.
  Reset(kResetScan, false);
  host().Wait(platform::Millis(5000));
  host().PostToSheet(frame::UM_STATUS, 0, app::kStatusStartPolling);
  host().PostToSheet(frame::UM_BUSY, 1, 0);
  host().Wait(platform::Millis(3000));
}

void CNetworkPage::OnDisplayMode() {
  CDisplayModeDlg dialog(display_filter_, this);
  // The sheet gets the address of a dialog on this stack, so the message that ends the modal state
  // has to be sent before the method returns, on Cancel too.
  host().SendToSheet(frame::UM_MODAL, kModalPush, reinterpret_cast<frame::LParam>(&dialog));
  if (dialog.exec() == QDialog::Accepted) {
    display_filter_ = dialog.filter();
    // The new filter works on the copied cells, so no scan is needed and the change shows at once.
    FillAvailableList(current_bssid_);
  }
  host().SendToSheet(frame::UM_MODAL, 0, 0);
  UpdateButtons();
  // No store is held across this dialog, so a device change meanwhile does no harm here. Left set,
  // the flag would make a later StoreAfterDialog turn down an answer for no reason.
  host().ClearDeviceChangeDuringModal();
}

void CNetworkPage::OnApSetting() {
  platform::System& system = host().System();
  const std::string browser = app::HttpHandlerBrowser(system.registry);
  // The address is taken once, before any wait, so both lookups search for the same access point
  // even if the link changes meanwhile.
  const std::string bssid = host().CurrentLink().bssidText;
  ipsettings::AccessPointLocator locator(system.ip_helper, system.libraries, system.clock,
                                         static_cast<std::uint32_t>(getpid()));
  bool busy_shown = false;
  try {
    // Tried first without any network traffic of its own; an empty result leads to the sweep,
    // after which the lookup is repeated once.
    std::string address = locator.FindAccessPointAddress(bssid);
    if (address.empty()) {
      host().SendToSheet(frame::UM_BUSY, 0, kBusySetupConfirmed);
      // Tells the catch block below that a busy state is open and must be closed before the
      // exception goes on to Guarded.
      busy_shown = true;
      // A short wait lets the sheet show the busy state before the sweep begins.
      host().Wait(platform::Millis(100));
      host().RunBlocking([&] { locator.SweepLocalNetworks(); });
      address = locator.FindAccessPointAddress(bssid);
    }
    const QString warning = Str(resources::kStrCaptionWarning);
    constexpr frame::MessageBoxStyle kWarningBox = frame::kMbOk | frame::kMbIconWarning;
    if (!address.empty()) {
      const std::intptr_t opened = system.processes.ShellOpen(browser, "http://" + address + "/");
      // Sent on both ways out, also when no sweep was needed and no busy state was opened. It
      // comes before a message box, so the box does not appear over a busy sheet.
      host().SendToSheet(frame::UM_BUSY, 1, 0);
      // Follows the Windows shell's convention, in which results up to 32 are errors.
      if (opened <= 32)
        host().SheetMessageBox(Str(resources::kStrBrowserFailed), warning, kWarningBox);
    } else {
      host().SendToSheet(frame::UM_BUSY, 1, 0);
      host().SheetMessageBox(Str(resources::kStrApNotFound), warning, kWarningBox);
    }
  } catch (...) {
    if (busy_shown) host().SendToSheet(frame::UM_BUSY, 1, 0);
    throw;
  }
}

// ------------------------------------------------------------------ window messages

void CNetworkPage::customEvent(QEvent* event) {
  // Other events, and messages that arrive before InitDialog has made the timers, belong to the
  // base class.
  if (event->type() != frame::WindowMessage::EventType() || !timers_) {
    DUDedovuvPropPage::customEvent(event);
    return;
  }
  // The page's timers wait for the end of a wait that blocks it, as the sheet's messages
  // do: a group walk must not start inside a scan's wait.
  if (held_.HoldDuringWait(*static_cast<const frame::WindowMessage*>(event))) return;
  // No value means that the message was not one of this page's running timers, and it is dropped.
  const std::optional<std::uint32_t> id = timers_->Expired(event);
  if (!id) return;
  Guarded([&] {
    if (*id == kTimerListRefresh) {
      // Refills at once from the held copy and leaves the flag cleared, so the next refresh
      // replaces it. With the radio off this refill empties the list.
      Reset(kResetScan, false);
      FillAvailableList(current_bssid_);
    } else if (*id == kTimerCheck) {
      OnCheckTimer();
    } else if (*id == kTimerSwitch) {
      OnSwitchTimer();
    }
  });
}

}  // namespace tovix::pages
