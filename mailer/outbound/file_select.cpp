// The picker's screen: its frame, the list, and the panel with the totals and
// the receiving system's nodelist entry.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/outbound/file_picker.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/outbound_ui.h"
#include "platform/keymap.h"
#include "support/lang.h"

namespace {

constexpr int kFrameWidth = 79, kFrameRows = 15, kFrameX = 0, kFrameY = 3;
// The pieces fit inside the frame: the list covers columns 1 to 29, the divider is at 30, the
// panel covers 31 to 77 and the right border is at 78. The 13 rows are the frame's 15 less its top
// and bottom lines.
constexpr int kListWidth = 29, kListRows = 13, kListX = 1, kListY = 4;
constexpr int kPanelWidth = 47, kPanelRows = 13, kPanelX = 31, kPanelY = 4;
constexpr int kDivider = 30;  // frame column of the line between list and panel

// Code-page-437 line characters.
constexpr char kHorizontal = '\xC4', kVertical = '\xB3';
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9';
constexpr char kTeeDown = '\xC2', kTeeUp = '\xC1';

// State behind the totals callback. It lives on the stack of select_files, which is enough because
// the picker has finished before that function returns.
struct Totals {
  ventana* panel;
  unsigned long speed;
  long long bytes = 0;
};

void draw_frame(ventana* w) {
  const auto line = [](char left, char tee, char right, char fill) {
    // Starts with a full row of the fill character, then overwrites columns 0, 30 and 78, so each
    // row has its joint exactly at the divider.
    std::string s(kFrameWidth, fill);
    s.front() = left;
    s[kDivider] = tee;
    s[kFrameWidth - 1] = right;
    return s;
  };
  w->w_putsxy(0, 0, line(kTopLeft, kTeeDown, kTopRight, kHorizontal).c_str());
  for (int row = 1; row < kFrameRows - 1; ++row)
    w->w_putsxy(0, row, line(kVertical, kVertical, kVertical, ' ').c_str());
  w->w_putsxy(0, kFrameRows - 1, line(kBottomLeft, kTeeUp, kBottomRight, kHorizontal).c_str());
}

void show_totals(const Totals& t) {
  char text[200];
  t.panel->w_clrxy(0, 2);
  // The format comes from the language resource, so its placeholder must fit a long long.
  std::snprintf(text, sizeof text, GetResource("BYTESSELECTED"), t.bytes);
  put_centred(t.panel, 2, text);
  if (!t.speed) return;
  // The estimate uses the rate the line will run at, as the look-up left it.
  const unsigned long rate = connect_rate ? connect_rate : t.speed;
  // Counts 8 bits a byte and drops fractions: 1,000,000 bytes at 9600 are 833 seconds, shown as 13
  // minutes.
  const long long minutes = t.bytes * 8 / static_cast<long long>(rate) / 60;
  t.panel->w_clrxy(0, 3);
  // The resource must take its arguments in this order: kilobytes, minutes, plural ending, rate.
  std::snprintf(text, sizeof text, GetResource("MINUTESSELECTED"), t.bytes / 1024, minutes,
                minutes == 1 ? "" : "s", rate);
  put_centred(t.panel, 3, text);
}

// The picker's callback: context is the Totals that select_files put in the settings. Each
// operation also redraws the panel, so the figures follow every choice.
void keep_totals(void* context, int op, long long bytes) {
  auto& t = *static_cast<Totals*>(context);
  switch (op) {
    case kTotalsAdd:
      t.bytes += bytes;
      break;
    case kTotalsSubtract:
      t.bytes -= bytes;
      break;
    case kTotalsSet:
      t.bytes = bytes;
      break;
    // kTotalsReset ends up here.
    default:
      t.bytes = 0;
      break;
  }
  show_totals(t);
}

// Reads the shared node record, which must already describe the receiving system when select_files
// is called with a speed.
void show_node(ventana* panel) {
  const _NodeRecord& n = node_record;
  put_centred(panel, 5, shown_text(n.system_name) + "  " + shown_text(n.address));
  put_centred(panel, 6, shown_text(n.sysop));
  put_centred(panel, 7, shown_text(n.location) + ", " + shown_text(n.phone));
}

}  // namespace

std::uint16_t confirm_box(const char* text) {
  if (!text) text = "";
  WindowPtr w =
      make_window(static_cast<int>(std::strlen(text)) + 5, 3, nullptr, colour(CLR_DIALOG));
  // Without a window the answer is Esc, which select_files does not take as a yes, so the choice
  // is kept.
  if (!w) return plat::kKeyEscape;
  put_centred(w.get(), 1, text);
  w->w_showw(10, 10);
  return w->w_readkey(0);
}

DList* select_files(const char* mask, unsigned long speed) {
  WindowPtr frame = make_plain_window(kFrameWidth, kFrameRows, colour(CLR_DIALOG));
  WindowPtr list = make_plain_window(kListWidth, kListRows, colour(CLR_MENU));
  WindowPtr panel = make_plain_window(kPanelWidth, kPanelRows, colour(CLR_DIALOG));
  if (!frame || !list || !panel) return nullptr;
  frame->w_setshadow(1);
  draw_frame(frame.get());
  // The frame is shown first, because the list and the panel lie on top of it.
  frame->w_showw(kFrameX, kFrameY);
  list->w_showw(kListX, kListY);
  // The panel's last row: its 13 rows end where the frame's row 13 lies.
  put_centred(panel.get(), kPanelRows - 1, GetResource("SELECTINFO"));
  if (speed) show_node(panel.get());
  Totals totals{panel.get(), speed};
  // Puts the zero totals in place before the panel appears.
  show_totals(totals);
  panel->w_showw(kPanelX, kPanelY);

  _PickSettings settings;
  settings.mask = mask;
  settings.normal_attr = colour(CLR_MENU);
  settings.highlight_attr = colour(CLR_MENU_SELECTED);
  settings.totals = keep_totals;
  settings.totals_context = &totals;
  settings.list_window = list.get();
  DList* chosen = pick_files(settings);
  // Only Esc leads to the question. Any answer but y returns the chosen files just as F10 does,
  // and that list may be empty without being null.
  if (settings.end_key == plat::kKeyEscape) {
    const std::uint16_t answer = confirm_box(GetResource("WANNAABORT"));
    if (answer < 0x100 && std::tolower(answer) == 'y') {
      // Until it is returned the list belongs to this function, so the abandoned one is destroyed
      // here.
      DestruyeDList(chosen);
      return nullptr;
    }
  }
  return chosen;
}
