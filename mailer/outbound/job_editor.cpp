/*
 * Shows the outbound tasks as a full-screen list and applies the operator's keys to the selected
 * one. The parts work through the current position of the shared task list: job_editor_select
 * moves it to the selected row's task, and act and move_task then change whichever task is
 * current. Rows store a task's place in that list, so after a change act asks for a rebuild and
 * job_editor creates all rows again. Moving a task and asking for a call time have dialogs of
 * their own, where 0 means that nothing was done or chosen.
 */
#include "mailer/outbound/job_editor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/screen_panels.h"
#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/netmail_ui.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/outbound_ui.h"
#include "mailer/outbound/task_list.h"
#include "mailer/outbound/transmission.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "ventanas/DropDown.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kKeyTimeoutS = 30;  // an unattended editor closes by itself
constexpr int kListNormal = 0x70;
constexpr int kListHighlight = 0x07;
constexpr std::size_t kFlagsWidth = 11;
constexpr int kAddressChars = 25;
constexpr std::uint16_t kF1 = plat::kKeyF1;
constexpr std::uint16_t kF2 = plat::kKeyF1 + 0x100;
constexpr std::uint16_t kF3 = plat::kKeyF1 + 0x200;
constexpr std::uint16_t kF6 = plat::kKeyF1 + 0x500;
constexpr std::uint16_t kF7 = plat::kKeyF1 + 0x600;
constexpr std::uint16_t kF9 = plat::kKeyF1 + 0x800;

// Colours of the configuration by their place in SETUP.QZ.
int colour_at(int offset) { return colour_table[static_cast<std::size_t>((offset - 11112) / 2)]; }
int dialog_colour() { return colour_at(11154); }
int box_colour() { return colour_at(11146); }

using Window = std::unique_ptr<ventana>;

Window make_window(int width, int height, const char* title, int attribute, bool plain) {
  Window w(new (std::nothrow) ventana(width, height, title, nullptr, attribute));
  // A window that was allocated but reports itself unusable is released here, so callers need only
  // test for null.
  if (!w || !w->w_Ok()) return nullptr;
  if (plain) {
    w->w_setborder(3);
    w->w_setshadow(0);
  }
  return w;
}

std::string flags_text(std::uint8_t flags) {
  std::string text;
  if (flags & TASK_HOLD) text += GetResource("TASKHOLD");
  if (flags & TASK_POLL) text += GetResource("TASKPOLL");
  if (flags & TASK_TIMED) text += GetResource("TASKTIMED");
  if (flags & TASK_CRASH) text += GetResource("TASKCRASH");
  // Cut to 11 characters so that a task with several flags cannot push the later columns of its
  // row aside.
  return text.substr(0, kFlagsWidth);
}

// The sizes of the task's messages and of those of its files that exist.
std::uint32_t estimated_bytes(const _Task& t) {
  // Summed in 64 bits and capped at the end, so a huge task shows the largest 32-bit value instead
  // of wrapping to a small one.
  std::uint64_t bytes = 0;
  for (const _TaskEntry* e = t.messages.Head(); e; e = e->next) bytes += e->size;
  for (const _TaskEntry* e = t.files.Head(); e; e = e->next) {
    plat::FileInfo info;
    if (e->name && plat::file_info(e->name.get(), info) && !info.is_dir)
      bytes += static_cast<std::uint64_t>(info.size);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
}

// The speed of a task for the estimate; a task without one takes its node's
// listed speed, or the modem's maximum, for good.
std::uint32_t effective_speed(_Task& t) {
  const std::uint32_t modem = modem_block.max_rate;
  if (t.speed == 0) {
    char dial[kDialSize];
    // The look-up also overwrites the shared node record. The speed is stored in the task, so
    // later rebuilds skip the look-up unless the listed speed was 0.
    t.speed = get_phone(t.address, dial, 1) ? node_record.speed : modem;
  }
  // The slower side decides: a node at 33600 with a modem maximum of 28800 gives 28800. If the
  // minimum is 0 the modem's maximum is used.
  const std::uint32_t speed = std::min(t.speed, modem);
  return speed ? speed : modem;
}

// Seconds the bytes take at 10 bits a byte; 0 without a speed.
std::uint32_t transfer_seconds(std::uint32_t bytes, std::uint32_t speed) {
  // The product needs 64 bits, as ten times the bytes passes 32 bits at about 429 million. For
  // example, 1,152,000 bytes at 9600 take 1200 seconds, shown as 20:00.
  return speed ? static_cast<std::uint32_t>(std::uint64_t{bytes} * 10 / speed) : 0;
}

// The list draws in list_window and is declared after it, so it is destroyed first. index counts
// from 1 and row from 0.
struct Editor {
  Window frame, list_window;
  std::unique_ptr<DropDown> list;
  int index = 1, row = 0;
};

void draw_frame(ventana* frame) {
  const int cols = frame->w_sx(), rows = frame->w_sy();
  put_centred_as_is(frame, 0, GetResource("JOBEDITOR"));
  frame->w_putsxy(1, 1, GetResource("EDITTASKHDR"));
  // On 25 rows the sides cover rows 1 to 21, the bottom line is row 22 and the two help lines are
  // rows 23 and 24.
  for (int y = 1; y <= rows - 4; ++y) {
    frame->w_gotoxy(0, y);
    frame->w_putc(0xB3);
    frame->w_gotoxy(cols - 1, y);
    frame->w_putc(0xB3);
  }
  std::string line(1, '\xD4');
  line += std::string(static_cast<std::size_t>(cols - 2), '\xCD');
  line += '\xBE';
  frame->w_putsxy(0, rows - 3, line.c_str());
  frame->w_putsxy(0, rows - 2, GetResource("EDITTASKFOOT1"));
  frame->w_putsxy(0, rows - 1, GetResource("EDITTASKFOOT2"));
}

// One line per task, in address order; each item's data is the task's place in
// the list.
void build_list(Editor& e) {
  e.list = std::make_unique<DropDown>(0, kListNormal, kListHighlight, e.list_window.get());
  int n = 0;
  // The walk moves the list's current task, so job_editor_select has to find the operator's task
  // again before anything acts on it.
  for (_Task* t = tasks->First(); t; t = tasks->Next(), ++n) {
    t->estimated_bytes = estimated_bytes(*t);
    const std::uint32_t seconds = transfer_seconds(t->estimated_bytes, effective_speed(*t));
    char line[160];
    std::snprintf(line, sizeof line, "  %-22s %2u    %3u     %3u   %12s  %3u:%02u    %3u %3u",
                  t->address, static_cast<unsigned>(t->requests.Count()),
                  static_cast<unsigned>(t->files.Count()), static_cast<unsigned>(t->messages.Count()),
                  flags_text(t->flags).c_str(), seconds / 60, seconds % 60, t->busy_count,
                  t->fail_count);
    char* text = strdup(line);
    int* data = static_cast<int*>(std::malloc(sizeof(int)));
    if (data) *data = n;
    _DropItem item{text, kDropShow | kDropSelectable, data, kDropReturnData, nullptr, 0};
    // Rows are sorted by address, so a row's position can differ from n; that is why n travels as
    // its data. A row that cannot be added is freed and left out, and n still advances, so the
    // other rows keep their right places.
    if (!text || !data || !e.list->AddItem(&item, t->address, kSortAddress)) {
      std::free(text);
      std::free(data);
    }
  }
}

// The operator's key on the chosen task; true when the list must be built anew.
bool act(Editor& e, std::uint16_t key) {
  switch (key) {
    case plat::kKeyEnter:
      task_view();
      return false;
    case kF1:
      tasks->SetFlags(TASK_POLL);
      tasks->ClearFlags(TASK_HOLD | TASK_TIMED | TASK_CRASH);
      return true;
    case kF2: {
      // The dialog starts from the time already set for the task, or from now if there is none.
      const std::time_t start = tasks->NotBefore() ? tasks->NotBefore() : plat::clock().epoch();
      const std::time_t when = ask_call_time(start);
      // A cancelled dialog leaves time and flags untouched.
      if (!when) return false;
      tasks->SetNotBefore(when);
      tasks->ClearFlags(TASK_HOLD | TASK_POLL | TASK_CRASH);
      tasks->SetFlags(TASK_TIMED);
      return true;
    }
    case kF3:
      tasks->SetFlags(TASK_HOLD);
      tasks->ClearFlags(TASK_POLL | TASK_TIMED | TASK_CRASH);
      tasks->SetNotBefore(0);
      return true;
    case kF6:
      if (!move_task()) return false;
      // The moved task's row is gone, so the bar goes back to the top.
      e.index = 1;
      e.row = 0;
      return true;
    case kF7:
      if (ask_yes_no(GetResource("SURETODELETETASK")) != 'y') return false;
      tasks->DeleteCurrent();
      // The rebuilt list is shorter, and clearing removes the row it no longer covers.
      e.list_window->w_cls();
      e.index = 1;
      e.row = 0;
      return true;
    case kF9:
      tasks->SetBusyCount(0);
      tasks->SetFailCount(0);
      return true;
    default:
      return false;
  }
}

bool read_number(ventana* w, int x, int y, int width, short& value, int low, int high,
                 bool checked) {
  // Repeats until the number is in range or the operator leaves. value changes only on success, so
  // a rejected entry such as hour 25 is replaced in the field by the previous value. With checked
  // false, low and high are ignored.
  for (;;) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%hd", value);
    if (!w->edits(x, y, width, buf, 0)) return false;
    const long v = std::strtol(buf, nullptr, 10);
    if (!checked || (v >= low && v <= high)) {
      value = static_cast<short>(v);
      return true;
    }
  }
}

}  // namespace

// Besides returning the task, the walk leaves it current, and job_editor relies on that before
// calling act. A place past the end gives null.
_Task* job_editor_select(int item) {
  if (!tasks) return nullptr;
  _Task* t = tasks->First();
  for (int i = 0; t && i < item; ++i) t = tasks->Next();
  return t;
}

std::time_t ask_call_time(std::time_t start) {
  std::tm tm{};
  // localtime returns a shared static buffer, so the result is copied at once.
  if (const std::tm* local = std::localtime(&start)) tm = *local;  // the main thread only
  // Hour, minute, day, month and the year, all of it: two digits would not hold
  // a year of this century.
  short hour = static_cast<short>(tm.tm_hour), minute = static_cast<short>(tm.tm_min);
  short day = static_cast<short>(tm.tm_mday), month = static_cast<short>(tm.tm_mon + 1);
  short year = static_cast<short>(tm.tm_year + 1900);

  Window w = make_window(60, 7, GetResource("ASKTIME1"), box_colour(), false);
  if (!w) return 0;
  put_centred_as_is(w.get(), 1, GetResource("ASKTIME2"));
  // Draws a caption with its value. It runs again after each accepted field, so the box shows the
  // number as stored and not as typed.
  auto label = [&](int x, int y, const char* key, short value) {
    char text[64];
    std::snprintf(text, sizeof text, GetResource(key), value);
    w->w_putsxy(x, y, text);
  };
  label(18, 3, "ASKTIME3", hour);
  label(18, 4, "ASKTIME7", minute);
  label(36, 3, "ASKTIME4", day);
  label(36, 4, "ASKTIME5", month);
  label(36, 5, "ASKTIME6", year);
  w->w_showw(10, 10);

  // Leaving any field gives up the whole dialog with 0. Each input field starts 7 columns after
  // its label: 18 and 25, 36 and 43.
  if (!read_number(w.get(), 25, 3, 2, hour, 0, 23, true)) return 0;
  label(18, 3, "ASKTIME3", hour);
  if (!read_number(w.get(), 25, 4, 2, minute, 0, 59, true)) return 0;
  label(18, 4, "ASKTIME7", minute);
  if (!read_number(w.get(), 43, 3, 2, day, 1, 31, true)) return 0;
  label(36, 3, "ASKTIME4", day);
  if (!read_number(w.get(), 43, 4, 2, month, 1, 12, true)) return 0;
  label(36, 4, "ASKTIME5", month);
  if (!read_number(w.get(), 43, 5, 4, year, 0, 0, false)) return 0;
  label(36, 5, "ASKTIME6", year);

  std::tm when{};
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_mday = day;
  when.tm_mon = month - 1;
  when.tm_year = year - 1900;
  // A negative value lets mktime work out whether summer time applies on that date.
  when.tm_isdst = -1;
  // The conversion moves an impossible date such as 31 April on into the next month.
  const std::time_t t = std::mktime(&when);
  // A failed conversion becomes 0, which callers already treat as no time chosen.
  return t == static_cast<std::time_t>(-1) ? 0 : t;
}

// Moves the current task's files, messages and requests one by one to the task at a typed address,
// then deletes the emptied one. Returns 1 only after that deletion, which is when the rows must be
// rebuilt.
int move_task() {
  if (!tasks || !tasks->Current()) return 0;
  char old_address[sizeof tasks->Current()->address];
  // Copied because the current task changes many times below and is deleted in the end.
  std::memcpy(old_address, tasks->Current()->address, sizeof old_address);

  char typed[kAddressChars + 1] = "";
  if (!up_calls.ask_string(GetResource("CHECKPASSWD1"), typed, kAddressChars, GetResource("NEWADDRESS")))
    return 0;
  if (!typed[0]) return 0;
  char address[kAddrTextSize];
  if (addr_typed(typed, address) != TypedAddress::address) {
    show_bad_address(typed);
    return 0;
  }
  // With equal addresses source and target would be one task, and the loops would put back each
  // item they remove without ever ending.
  if (std::strcmp(address, old_address) == 0) return 0;

  // Both helpers make their task the current one, and the calls after them work on it. The target
  // becomes current during each pass, so every loop condition selects the source again before
  // counting.
  auto from = [&] { return tasks->Find(old_address, 0) != nullptr; };
  auto to = [&] { return tasks->Find(address, 1) != nullptr; };
  while (from() && tasks->FileCount() > 0) {
    // Name and flags are copied out before the removal, while the entry still exists.
    const std::string name = tasks->FirstFileName();
    const std::uint8_t after = tasks->FirstFileSentFlags();
    tasks->RemoveFile(name.c_str());
    if (to()) tasks->AddFile(file_list_word(name.c_str()).c_str(), after, 0, 0);
  }
  while (from() && tasks->MessageCount() > 0) {
    const std::string name = tasks->FirstMessageName();
    const std::uint32_t size = tasks->FirstMessageSize();
    tasks->RemoveMessage(name.c_str());
    if (to()) tasks->AddMessage(name.c_str(), size, 0, 0);
  }
  // Requests go oldest first, so that they keep their order there: a password
  // stays behind the name it belongs to.
  while (from() && tasks->RequestCount() > 0) {
    const std::string name = tasks->LastRequest();
    tasks->RemoveRequest(name.c_str());
    if (to()) tasks->AddRequest(name.c_str(), 0);
  }
  if (!from()) return 0;
  // The flags must be read while the source still exists and is current; to() then switches to the
  // target that receives them.
  const std::uint8_t flags = tasks->Flags();
  tasks->DeleteCurrent();
  if (to()) tasks->SetFlags(flags);
  return 1;
}

void job_editor() {
  // The time limit holds as long as this object lives, so it covers the box for an empty list too.
  KeyTimeout timeout(kKeyTimeoutS);
  if (!tasks || !tasks->First()) {
    Window box = make_window(60, 3, nullptr, box_colour(), false);
    if (!box) return;
    put_centred_as_is(box.get(), 1, GetResource("NOTASKS"));
    box->w_showw(10, 12);
    box->w_readkey(0);
    return;
  }
  const int cols = ventana::w_getmaxcol(), rows = ventana::w_getmaxfil();
  Editor e;
  e.frame = make_window(cols, rows, nullptr, dialog_colour(), true);
  // On an 80 by 25 screen the list is 76 by 20 and is shown at column 1, row 2, so it fills rows 2
  // to 21, between the header and the frame's bottom line.
  e.list_window = make_window(cols - 4, rows - 5, nullptr, dialog_colour(), true);
  if (!e.frame || !e.list_window) return;
  draw_frame(e.frame.get());
  e.frame->w_showw(0, 0);
  e.frame->w_hidec();
  e.list_window->w_showw(1, 2);

  // The outer loop runs once per version of the list, the inner one once per key. Bar position is
  // kept in e, so a rebuild returns to the same row unless act has reset it.
  for (bool rebuild = true; rebuild;) {
    rebuild = false;
    build_list(e);
    // Reached when the last task has been deleted: with no rows left the editor closes.
    if (e.list->Total() == 0) break;
    for (;;) {
      std::uint16_t key = 0;
      const int* chosen = static_cast<const int*>(e.list->RunCO(e.index, e.row, &key, 0));
      e.index = e.list->GetIdx();
      e.row = e.list->GetPosY();
      // rebuild is still false here, so Esc ends both loops.
      if (key == plat::kKeyEscape) break;
      // Selecting is part of the test: it makes the row's task current for act. A row without data
      // or without a task behind it is ignored.
      if (!chosen || !job_editor_select(*chosen)) continue;
      if (act(e, key)) {
        rebuild = true;
        break;
      }
    }
    // The old list goes before build_list creates the next one in the same window.
    e.list.reset();
  }
  // The list goes first because it draws in list_window. It still exists here when the loop ended
  // on an empty list.
  e.list.reset();
  e.list_window.reset();
  e.frame.reset();
  // Brings back the cursor hidden when the frame was shown, in the modem window if there is one.
  if (modem_window) modem_window->w_showc();
  else showc();
}
