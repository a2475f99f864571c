// The operator's list of a history file: one line per session, the details of
// one, and a text report of the whole file. The history object, and with it the
// shared lock, lives as long as the viewer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/history.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "ventanas/DropDown.h"
#include "ventanas/ventana.h"

// The colours the viewer uses, by their offsets in SETUP.QZ.
static_assert(offsetof(_SetupConfig, colours) + 2 * CLR_MESSAGE_BOX == 11148);     // help
// A colour takes two bytes, so CLR_MENU must lie three entries after CLR_MESSAGE_BOX (11154 -
// 11148 = 6). A changed layout stops the build here.
static_assert(offsetof(_SetupConfig, colours) + 2 * CLR_MENU == 11154);            // dialog
static_assert(offsetof(_SetupConfig, colours) + 2 * CLR_MENU_SELECTED == 11156);   // selected

namespace {

constexpr int kBorderNone = 3;
constexpr int kListNormal = 0x70;
constexpr int kListHighlight = 0x07;
constexpr std::uint16_t kEnter = 13;
constexpr std::uint16_t kEscape = 27;
constexpr std::uint16_t kF2 = 0x3C00;
constexpr int kDetailRows = 7;
constexpr int kReportWidth = 60;
constexpr int kReportRows = 3;
constexpr int kNameEnd = 49;  // last column of the report's file name

int help_colour() { return colour_table[CLR_MESSAGE_BOX] & 0xFF; }
int dialog_colour() { return colour_table[CLR_MENU] & 0xFF; }
int selected_colour() { return colour_table[CLR_MENU_SELECTED] & 0xFF; }

// Windows come from CreaVentana and have to go back through DestruyeVentana, so a plain delete
// will not do.
struct WindowDeleter {
  void operator()(ventana* w) const { DestruyeVentana(w); }
};
using Window = std::unique_ptr<ventana, WindowDeleter>;

// Texts of a record from another system go into window output, where an
// escape byte would change colours: control characters show as blanks.
std::string shown(const char* text) {
  std::string s(text);
  // The cast matters: where char is signed, bytes from 128 up are negative and would be blanked
  // too.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return s;
}

// Kilobytes for the list: "-" for none, 1 for less than one.
std::string kilobytes(std::uint32_t bytes) {
  if (bytes == 0) return "-";
  // Rounded down, but never to zero: 500 bytes give 1, 1536 give 1 and 2048 give 2.
  const std::uint32_t kb = bytes / 1024;
  return std::to_string(kb ? kb : 1);
}

std::string list_line(const _HistRecord& r) {
  const std::string line_text = r.line ? std::to_string(r.line) : "-";
  char text[160];
  // Widths paired with precisions pad short texts and cut long ones, so the columns stay aligned.
  // A line comes to 77 characters, which fits the 78-column list window of an 80-column screen.
  std::snprintf(text, sizeof text, "%2.2s %2hu/%02hu %02hu:%02hu  %-28.28s %-20.20s %-5.5s %-5.5s",
                line_text.c_str(), r.day, r.month, r.hour, r.minute, shown(r.system_name).c_str(),
                shown(r.location).c_str(), kilobytes(r.bytes_received).c_str(),
                kilobytes(r.bytes_sent).c_str());
  return text;
}

// The date line (with or without the line number), the system line and the
// transfer line of a record, for the details window or the report.
std::string date_text(const _HistRecord& r, bool report) {
  char text[200];
  // Minutes are not split into hours: 3725 seconds show as 62 minutes and 5 seconds.
  const int minutes = r.duration / 60;
  const int seconds = r.duration % 60;
  if (r.line && report)
    std::snprintf(text, sizeof text, GetResource("H_12"), r.day, r.month, r.year, r.hour, r.minute,
                  r.second, minutes, seconds, r.line);
  else if (r.line)
    std::snprintf(text, sizeof text, GetResource("H_5"), r.day, r.month, r.year, r.hour, r.minute,
                  r.second, minutes, seconds, r.line);
  else if (report)
    std::snprintf(text, sizeof text, GetResource("H_13"), r.day, r.month, r.year, r.hour, r.minute,
                  r.second, minutes, seconds);
  else
    std::snprintf(text, sizeof text, GetResource("H_6"), r.day, r.month, r.year, r.hour, r.minute,
                  r.second, minutes, seconds);
  return text;
}

std::string system_text(const _HistRecord& r, bool inbound) {
  char text[200];
  const char* who = inbound ? GetResource("H_7") : GetResource("H_7b");
  const std::string name = shown(r.system_name);
  const std::string place = shown(r.location);
  // The parts print as signed numbers, so an unsigned 65535 appears as -1.
  const auto zone = static_cast<short>(r.zone), net = static_cast<short>(r.net),
             node = static_cast<short>(r.node), point = static_cast<short>(r.point);
  // Point 0 is left out: 2:341/14 against 2:341/14.3.
  if (r.point)
    std::snprintf(text, sizeof text, "%s %s, %s (%hd:%hd/%hd.%hd)", who, name.c_str(),
                  place.c_str(), zone, net, node, point);
  else
    std::snprintf(text, sizeof text, "%s %s, %s (%hd:%hd/%hd)", who, name.c_str(), place.c_str(),
                  zone, net, node);
  return text;
}

std::string bytes_text(const _HistRecord& r, bool report) {
  char text[200];
  const auto in = static_cast<unsigned long>(r.bytes_received);
  const auto out = static_cast<unsigned long>(r.bytes_sent);
  // Both formats take received before sent, each as bytes and then kilobytes. The shift rounds
  // down, so 500 bytes give 0 here although the list shows 1.
  if (report)
    std::snprintf(text, sizeof text, GetResource("H_14"), in, in >> 10, out, out >> 10);
  else
    std::snprintf(text, sizeof text, GetResource("H_8"), in, in >> 10, out, out >> 10);
  return text;
}

// Null stands both for a window that was not created and for one that reports itself unusable; the
// latter is destroyed on the way out. Callers must test the result.
Window make_window(int width, int height, const char* title, int attribute) {
  Window w{CreaVentana(width, height, title, nullptr, attribute)};
  return w && w->w_Ok() ? std::move(w) : nullptr;
}

void show_details(HistFile& history, int n, bool inbound) {
  // n counts from 1 in file order, which matches the list because items are added at its tail. For
  // n = 3 this takes First and then Next twice; a number past the end gives null and no window.
  _HistRecord* r = history.First();
  for (int i = 1; r && i < n; ++i) r = history.Next();
  if (!r) return;
  const _HistRecord record = *r;
  Window w = make_window(ventana::w_getmaxcol() - 2, kDetailRows, GetResource("H_4"),
                         dialog_colour());
  if (!w) return;
  w->w_setshadow(0);
  w->w_gotoxy(0, 0);
  w->w_putsw(date_text(record, false).c_str());
  w->w_putsw((system_text(record, inbound) + "\r\n\r\n").c_str());
  w->w_putsw(bytes_text(record, false).c_str());
  w->w_gotoxy(0, kDetailRows - 1);
  w->w_putsc(GetResource("H_9"));
  w->w_showw(1, 17 - short_rows());
  // The details stay up until a key is read; the deleter then removes the window.
  w->w_readkey(0);
}

// Appends a text report of every session to a file the operator names.
void write_report(HistFile& history, bool inbound) {
  char name[kNameEnd + 1] = {};
  {
    Window w = make_window(kReportWidth, kReportRows, GetResource("H_10"), dialog_colour());
    if (!w) return;
    const char* prompt = GetResource("H_11");
    w->w_putsxy(1, 1, prompt);
    w->w_showw(10, 12);
    const int x = 1 + static_cast<int>(std::strlen(prompt));
    // The field ends at column 49 whatever the prompt's length: a prompt of 12 characters puts x
    // at 13 and leaves 37. The length cannot exceed 49, which leaves room for the final null in
    // name.
    const int length = kNameEnd + 1 - x;
    if (length <= 0 || !w->edits(x, 1, length, name, 0)) return;
  }
  if (!name[0]) return;
  // Opened for appending, so an existing file keeps its text and the new report follows it.
  plat::FilePtr f{plat::fopen_ci(name, "a")};
  if (!f) return;

  long records = 0;
  long days = 0;
  long last_day = -1;
  unsigned long sent = 0, received = 0, seconds = 0;
  for (_HistRecord* r = history.First(); r; r = history.Next()) {
    ++records;
    std::fprintf(f.get(),
                 "-[ %ld ]----------------------------------------------------------------------\r\n",
                 records);
    std::fputs(date_text(*r, true).c_str(), f.get());
    // Only the system line gets a line end here; the date and transfer texts have to bring their
    // own from the language resources.
    std::fputs((system_text(*r, inbound) + "\r\n").c_str(), f.get());
    std::fputs(bytes_text(*r, true).c_str(), f.get());
    const long day = r->day + 31L * r->month + 365L * r->year;
    // Starting from -1, the first record opens a day. Records of 5, 5 and 6 March count as two
    // days; only changes between neighbours count, so the total relies on the file being in date
    // order.
    if (day != last_day) ++days;
    last_day = day;
    sent += r->bytes_sent;
    received += r->bytes_received;
    seconds += r->duration;
  }
  std::fprintf(f.get(), "%s\r\n", std::string(70, '=').c_str());
  // The totals go in as sent before received, the reverse of the transfer line; a translated H_15
  // must keep this order and these types.
  std::fprintf(f.get(), GetResource("H_15"), days, records, sent, sent / 1024, received,
               received / 1024, seconds / 60, seconds % 60);
}

}  // namespace

void history_viewer(bool inbound) {
  HistFile history(inbound ? "INBOUND.HIS" : "OUTBOUND.HIS");
  if (!history.usable()) return;
  const int cols = ventana::w_getmaxcol();
  const int rows = ventana::w_getmaxfil();

  Window top = make_window(cols, 1, nullptr, selected_colour());
  Window bottom = make_window(cols, 1, nullptr, help_colour());
  Window list_window = make_window(cols - 2, rows - 4,
                                   inbound ? GetResource("H_3") : GetResource("H_3b"),
                                   dialog_colour());
  if (!top || !bottom || !list_window) return;
  for (ventana* w : {top.get(), bottom.get()}) {
    w->w_setshadow(0);
    w->w_setborder(kBorderNone);
  }
  list_window->w_setshadow(0);
  top->w_putsxy(0, 0, GetResource("H_1"));
  bottom->w_putsxy(0, 0, GetResource("H_2"));
  top->w_showw(0, 0);
  bottom->w_showw(0, rows - 1);
  list_window->w_showw(1, 2);

  // Declared after list_window, so it is destroyed before the window it draws in.
  DropDown list(0, kListNormal, kListHighlight, list_window.get());
  for (_HistRecord* r = history.First(); r; r = history.Next()) {
    _DropItem item{};
    item.text = strdup(list_line(*r).c_str());
    if (!item.text) break;
    item.display = kDropShow | kDropSelectable | kDropDataNotOwned;
    // A failed add leaves the text with this function, which frees it; after a successful one it
    // is left to the list. Either failure ends the loading, and the viewer shows what it has so
    // far.
    if (!list.AddItem(&item, nullptr, kSortTail)) {
      std::free(const_cast<char*>(item.text));
      break;
    }
  }

  const int count = list.GetNum();
  const int page = list_window->w_sy();
  // The viewer opens on the last entry. The index counts from 1 and the row from 0: 5 entries on a
  // page of 20 give row 4, 100 entries give row 19, and an empty list gives -1, corrected to 0.
  int index = count;
  int row = count < page ? count - 1 : page - 1;
  if (row < 0) row = 0;
  for (;;) {
    std::uint16_t key = 0;
    list.RunCO(index, row, &key, 0);
    // Position and row are read back so that the list resumes where it was after the details or a
    // report.
    index = list.GetIdx();
    row = list.GetPosY();
    if (key == kEscape) break;
    // Enter needs an entry, while F2 also works on an empty list. Both move the history's reading
    // position, which does no harm because the list is already filled.
    if (key == kEnter && count > 0) show_details(history, index, inbound);
    else if (key == kF2) write_report(history, inbound);
  }
}
