// The card of one task: its node's entry and estimate, its messages (which open
// in the netmail reader), its files and its requests.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/job_editor.h"
#include "mailer/outbound/netmail_ui.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/task_list.h"
#include "platform/keymap.h"
#include "support/lang.h"
#include "ventanas/menu.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kMaxMessages = 60;
constexpr int kRightmost = 73;  // no name of the lists ends past this column
constexpr int kRowsPerList = 5;
constexpr int kContinueColumn = 3;
constexpr std::size_t kShownFlags = 40;

// Offsets count two per table entry from 11112: 11154 gives entry 21, 11156 entry 22.
int colour_at(int offset) { return colour_table[static_cast<std::size_t>((offset - 11112) / 2)]; }
int dialog_colour() { return colour_at(11154); }
int selected_colour() { return colour_at(11156); }

using Window = std::unique_ptr<ventana>;

Window plain_window(int width, int height) {
  Window w(new (std::nothrow) ventana(width, height, nullptr, nullptr, dialog_colour()));
  // Null stands for both lack of memory and a window that reports failure, so the caller needs one
  // test.
  if (!w || !w->w_Ok()) return nullptr;
  w->w_setborder(3);
  w->w_setshadow(0);
  return w;
}

// Nodelist texts come from outside: control characters are shown as blanks.
std::string shown(const char* text, std::size_t max) {
  // strnlen keeps the read inside a field that fills its whole array without a closing zero.
  std::string s(text, strnlen(text, max));
  // The cast matters: as signed values, characters from 0x80 up would be negative and be blanked
  // too.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return s;
}

void put_centred(ventana* w, int row, const std::string& text) {
  // In 59 columns a text of 20 starts at (59 - 20) / 2 = 19; one wider than the window starts at
  // 0.
  const int x = (w->w_sx() - static_cast<int>(text.size())) / 2;
  w->w_putsxy(x < 0 ? 0 : x, row, text.c_str());
}

void draw_frame(ventana* f) {
  // A row is 1 + 17 + 1 + 60 + 1 = 80 characters, which puts the tee at column 18, where the
  // upright line of rows 1 to 9 meets it.
  auto row = [&](int y, char left, char middle, char right, bool tee) {
    std::string line(1, left);
    line += std::string(17, '\xC4');
    line += tee ? middle : '\xC4';
    line += std::string(60, '\xC4');
    line += right;
    f->w_putsxy(0, y, line.c_str());
  };
  row(0, '\xDA', '\xC2', '\xBF', true);
  row(10, '\xC3', '\xC1', '\xB4', true);
  const int bottom = f->w_sy() - 1;
  f->w_putsxy(0, bottom, ("\xC0" + std::string(78, '\xC4') + "\xD9").c_str());
  for (int y = 1; y < bottom; ++y) {
    if (y == 10) continue;
    for (int x : {0, 79}) {
      f->w_gotoxy(x, y);
      f->w_putc(0xB3);
    }
    if (y <= 9) {
      f->w_gotoxy(18, y);
      f->w_putc(0xB3);
    }
  }
}

void fill_node_box(ventana* box, const _Task& t) {
  char dial[kDialSize];
  // Must come first: it is called for the node's entry in the shared node_record, which the box
  // shows.
  get_phone(t.address, dial, 1);
  const _NodeRecord& n = node_record;
  const std::uint32_t modem = modem_block.max_rate;
  // The task's own speed counts only up to the modem's rate; 0 means the modem's rate.
  const std::uint32_t speed = t.speed ? std::min(t.speed, modem) : modem;
  // Ten bits are reckoned per byte, in 64 bits so the product cannot overflow: 1000000 bytes at
  // 9600 give 1041 seconds, shown as 17 minutes. A speed of 0 gives 0 instead of a division by
  // zero.
  const long long minutes =
      speed ? static_cast<long long>(std::uint64_t{t.estimated_bytes} * 10 / speed / 60) : 0;
  char text[200];
  // The resource text is the format, so any wording of it must keep conversions of these types in
  // this order.
  std::snprintf(text, sizeof text, GetResource("MINUTESSELECTED"),
                static_cast<long long>(t.estimated_bytes / 1024), minutes, minutes == 1 ? "" : "s",
                static_cast<unsigned long>(speed));
  put_centred(box, 1, text);
  std::snprintf(text, sizeof text, "%s  %s", shown(n.system_name, sizeof n.system_name).c_str(),
                t.address);
  put_centred(box, 3, text);
  put_centred(box, 4, shown(n.sysop, sizeof n.sysop));
  std::snprintf(text, sizeof text, "%s%c %s", shown(n.location, sizeof n.location).c_str(),
                n.phone[0] ? ',' : ' ', shown(n.phone, sizeof n.phone).c_str());
  put_centred(box, 5, text);
  put_centred(box, 6, shown(n.flags, kShownFlags));
  put_centred(box, 8, GetResource(t.messages.Count() ? "READABORT" : "ESCABORT"));
}

// The names after the heading, ", " between them, a row after another up to
// five, "..." when more do not fit.
void write_names(ventana* w, int first_row, const std::vector<std::string>& names) {
  // A short screen's box leaves the requests a row less.
  const int rows_per_list = std::min(kRowsPerList, w->w_sy() - 1 - first_row);
  int row = first_row;
  bool row_empty = true;
  for (const std::string& name : names) {
    const std::string piece = (row_empty ? "" : ", ") + name;
    // Tests the last column the piece would take: from column 60, ten characters end at 69 and
    // fit, fifteen end at 74 and do not.
    if (w->w_wherex() + static_cast<int>(piece.size()) - 1 > kRightmost) {
      // With five rows from row 7, row 11 is the last, as 11 - 7 + 1 = 5.
      if (row - first_row + 1 >= rows_per_list) {
        if (w->w_wherex() > kRightmost) w->w_gotoxy(kContinueColumn, row + 1);
        w->w_putsw("...");
        return;
      }
      // The comma closes the full row, so the name starts the next one without it.
      if (!row_empty) w->w_putsw(", ");
      w->w_gotoxy(kContinueColumn, ++row);
      w->w_putsw(name.c_str());
    } else {
      w->w_putsw(piece.c_str());
    }
    row_empty = false;
  }
}

}  // namespace

void show_task_files(ventana* w) {
  const int count = tasks->FileCount();
  char text[160];
  std::snprintf(text, sizeof text, GetResource("FILESTOSEND"), count, count == 1 ? "" : "s",
                count ? ':' : '.');
  w->w_putsxy(1, 1, text);
  // write_names goes on from the window's cursor, so it has to stand right behind the heading.
  w->w_gotoxy(1 + static_cast<int>(std::strlen(text)), 1);
  std::vector<std::string> names;
  // FileHoldFlag reads the entry at the files cursor, so it belongs to the name just returned. The
  // walk leaves that cursor past the end.
  for (const char* n = tasks->ResetFiles(); n; n = tasks->NextFileName())
    names.push_back(shown(n, 255) + (tasks->FileHoldFlag() ? "(*)" : ""));
  write_names(w, 1, names);
}

void show_task_requests(ventana* w) {
  const int count = tasks->RequestCount();
  char text[160];
  std::snprintf(text, sizeof text, GetResource("FILESTOREQ"), count,
                count == 1 ? "" : GetResource("FILESTOREQs"), count ? ':' : '.');
  w->w_putsxy(1, 7, text);
  w->w_gotoxy(1 + static_cast<int>(std::strlen(text)), 7);
  std::vector<std::string> names;
  // Walked from the tail, so requests appear in the order they were added, while files appear
  // newest first.
  for (const char* n = tasks->LastRequest(); n; n = tasks->PrevRequestName())
    names.push_back(shown(n, 255) + (tasks->RequestHoldFlag() ? "(*)" : ""));
  write_names(w, 7, names);
}

void task_view() {
  if (!tasks || !tasks->Current()) return;
  _Task& t = *tasks->Current();
  Window frame = plain_window(80, 25 - short_rows()), node = plain_window(59, 9),
         files = plain_window(78, 13 - short_rows());
  // All three must exist before any is shown, so a failure leaves no half-drawn card.
  if (!frame || !node || !files) return;
  files->w_setwrap(0);
  draw_frame(frame.get());
  fill_node_box(node.get(), t);

  std::vector<std::string> lines;
  std::vector<unsigned> numbers;
  // lines and numbers grow together, so a menu index finds its message number. Messages past the
  // first 60 are not listed.
  for (const _TaskEntry* e = t.messages.Head(); e && lines.size() < kMaxMessages; e = e->next) {
    char line[32];
    std::snprintf(line, sizeof line, "%4ld%s", static_cast<long>(e->number), e->hold ? " ->" : "");
    lines.push_back(line);
    numbers.push_back(e->number);
  }
  show_task_files(files.get());
  show_task_requests(files.get());

  // The frame goes first and the others over it: columns 20 to 78 and 1 to 78 leave its lines at
  // 0, 18 and 79 visible.
  frame->w_showw(0, 0);
  node->w_showw(20, 1);
  files->w_showw(1, 11);

  if (lines.empty()) {
    while (frame->w_readkey(0) != plat::kKeyEscape) {
    }
    return;
  }
  _menuitems items{};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    items.help[i] = "";
    // The items point into the strings of lines, which must not change while the menu is in use.
    items.opc[i] = lines[i].c_str();
  }
  items.first = 0;
  items.last = static_cast<std::int16_t>(lines.size() - 1);
  // Declared after the windows, the menu is destroyed before them on return.
  std::unique_ptr<menu, void (*)(menu*)> list(
      CreaMenu(&items, 1, 1, 18, 9, GetResource("MESSAGES"), 0, dialog_colour(), selected_colour(),
               kMenuVertical, 0, 0, 3),
      DestruyeMenu);
  if (!list) return;
  list->setnobarchr(0xB3);
  list->setscrollb(1);
  // Kept outside the loop, so the menu is given its last position again after a message was read.
  int row = 0, item = 0;
  while (list->run(&row, &item, 0) == plat::kKeyEnter)
    netmail_read(cfg.netmail_dir, numbers[static_cast<std::size_t>(item)]);
}
