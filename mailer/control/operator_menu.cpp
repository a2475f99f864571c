/*
 * Runs the operator's menu: a bar with five pull-downs, and the boxes that their items open.
 * menu_bar opens the pull-down of the chosen item, and run_pulldown keeps it open until Escape,
 * Left or Right, handing that ending back so the bar can move to the neighbour. Each pull-down
 * pairs a list of texts with a list of actions by position. The settings work directly on the
 * current record of event_table and on cfg, so a change counts as soon as it is made.
 */
#include "mailer/control/operator_menu.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/control/eventos.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/operator_actions.h"
#include "platform/keymap.h"
#include "support/lang.h"
#include "ventanas/menu.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kKeyTimeoutS = 30;
constexpr int kPulldownRow = 2;
constexpr int kBorderNone = 3;
constexpr int kBorderMenu = 5;
constexpr int kLeadingColour = 7;
constexpr int kCallDelayField = 3;
constexpr int kLockFieldLength = kKeylockSize - 1;
constexpr int kModemStringLongest = 127;
// The event's modem string holds 31 characters: the field takes no more, so that
// nothing typed is cut off unseen.
constexpr int kModemStringField = static_cast<int>(sizeof(_EventRecord::modem_init)) - 1;
constexpr int kAddressSlots = kDomainCount;

// What a pull-down returns to menu_bar, which moves on for the first two and waits for a new
// choice on the third.
enum PulldownEnd { END_LEFT = 0, END_RIGHT = 1, END_ESC = 4 };

int colour(ColourIndex i) { return colour_table[i] & 0xFF; }

// Returns the table's own record, not a copy, and looks up the current event at each call.
_EventRecord& event() { return event_table[current_event()]; }

const char* yes_no(bool yes) { return GetResource(yes ? "YES" : "NO"); }

// The text of a configuration field that may fill it without a terminator.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A vertical menu of the texts; Enter acts on the chosen item and keeps it open.
// texts() is asked anew before each run, so that shown values follow changes.
int run_pulldown(int x, int width, int& row, int& item,
                 const std::function<std::vector<std::string>()>& texts,
                 const std::function<void(int, int, menu&)>& act, bool cursor_off_after) {
  for (;;) {
    // The menu items are bare pointers into these strings, so t must outlive the menu and stay
    // unchanged while it runs. Both last for one turn of the loop.
    std::vector<std::string> t = texts();
    _menuitems items{};
    for (std::size_t i = 0; i < t.size(); ++i) items.opc[i] = t[i].c_str();
    items.first = 0;
    items.last = static_cast<std::int16_t>(t.size() - 1);
    menu m(&items, x, kPulldownRow, width, static_cast<int>(t.size()), nullptr, 0,
           colour(CLR_MENU), colour(CLR_MENU_SELECTED), kMenuVertical, 0, 1, kBorderMenu,
           kLeadingColour);
    // row and item refer to the caller's static variables, so a pull-down opens again where it was
    // left. After Enter, or any result not listed here, the menu is built anew with fresh texts.
    switch (m.run(&row, &item, 0)) {
      case plat::kKeyEnter:
        // The menu is still on screen while the action runs; edit_call_delay relies on this to
        // edit inside it.
        act(item, row, m);
        if (cursor_off_after) hidec();
        break;
      case plat::kKeyEscape:
        return END_ESC;
      case plat::kKeyLeft:
        return END_LEFT;
      case plat::kKeyRight:
        return END_RIGHT;
      default:
        break;
    }
  }
}

std::function<std::vector<std::string>()> fixed_texts(std::vector<const char*> keys) {
  // The keys are captured by value because the returned function outlives the parameter. The texts
  // themselves are fetched at each call.
  return [keys] {
    std::vector<std::string> t;
    for (const char* k : keys) t.emplace_back(GetResource(k));
    return t;
  };
}

// The order of the eight texts must match the case numbers in event_setting, which receives only
// the position.
std::vector<std::string> event_setting_texts() {
  const _EventRecord& e = event();
  char buf[6][128];
  std::snprintf(buf[0], sizeof buf[0], GetResource("MENU21"), yes_no(e.answer == 1));
  const char* humans = "n/a";
  if (cfg.human_callers) humans = e.humans == 1 ? GetResource("YES") : e.humans == 2 ? "Vip" : GetResource("NO");
  std::snprintf(buf[1], sizeof buf[1], GetResource("MENU22"), humans);
  std::snprintf(buf[2], sizeof buf[2], GetResource("MENU23"), static_cast<unsigned>(e.call_delay));
  std::snprintf(buf[3], sizeof buf[3], GetResource("MENU24"), yes_no(cfg.large_zmodem_blocks == 1));
  std::snprintf(buf[4], sizeof buf[4], GetResource("MENU26"), yes_no(e.no_calls != 0));
  // The vector holds strings of its own, copied from the local buffers before these go out of
  // scope.
  return {buf[0], buf[1], buf[2], buf[3], buf[4], GetResource("MENU27"), GetResource("MENU28"),
          GetResource("MENU29")};
}

// The length of a language text, which may be a format.
int text_length(const char* key) { return static_cast<int>(std::strlen(GetResource(key))); }

// The call delay edited in place in the pull-down, at the column of the values.
void edit_call_delay(int row, menu& m) {
  _EventRecord& e = event();
  char text[8];
  std::snprintf(text, sizeof text, "%hu", static_cast<unsigned short>(e.call_delay));
  // A closing %s takes two characters of the format, and the value starts where it stands: a
  // MENU22 of 20 characters puts the values at column 18.
  const int column = text_length("MENU22") - 2;
  m.edits(column, row, kCallDelayField, text, 0);
  m.clrxy(column, row);
  m.putsxy(column, row, text, colour(CLR_MENU_SELECTED));
  unsigned short delay;
  // A text that does not start with a number, such as an empty one, leaves the old delay in force.
  if (std::sscanf(text, "%hu", &delay) == 1) e.call_delay = delay;
  // The countdown and the call scheduler's deadline read the delay from modem_block, so without
  // this copy the new value would not reach them.
  modem_block.call_delay = e.call_delay;
}

void event_setting(int index, int row, menu& m) {
  _EventRecord& e = event();
  switch (index) {
    case 0: e.answer = e.answer == 1 ? 0 : 1; break;
    case 1:
      // Without human callers the item shows n/a and Enter changes nothing. Otherwise the value
      // goes round from 0 to 1 to 2 and back to 0.
      if (!cfg.human_callers) break;
      if (e.humans == 0) e.humans = 1;
      else if (e.humans == 1) e.humans = 2;
      else if (e.humans == 2) e.humans = 0;
      break;
    case 2: edit_call_delay(row, m); break;
    case 3: cfg.large_zmodem_blocks = cfg.large_zmodem_blocks ? 0 : 1; break;
    case 4: e.no_calls = e.no_calls == 1 ? 0 : 1; break;
    case 5: edit_event_modem_string(); break;
    case 6: if (select_main_aka_dialog() == 1) request_rescan(); break;
    case 7: console_lock(); break;
  }
  // Brings the lamps and the information windows into line with the setting just changed.
  update_info_panel();
}

void repaint_main_windows() {
  for (ventana* w : {modem_window, last_in_window, event_window, last_out_window, activity_window})
    if (w) w->w_updatew();
}

// A box in the window library's colours, shown until a key is pressed.
void wait_key(ventana& w) {
  w.w_updatew();
  w.w_readkey(0);
}

}  // namespace

void menu_bar() {
  // The old time-out is put back at the end, after the inner block has destroyed the hint and the
  // bar.
  const int old_timeout = ventana::w_settimeout(kKeyTimeoutS);
  const int cols = ventana::w_getmaxcol();
  const int rows = ventana::w_getmaxfil();
  {
    // Covers the key hint of the bottom row but not the version text: on 80 columns it takes
    // columns 1 to 64, and the version starts at 67.
    ventana hint(cols - 16, 1, nullptr, nullptr, colour(CLR_BOTTOM_ROW), 1);
    hint.w_setshadow(0);
    hint.w_setborder(kBorderNone);
    hint.w_putsxy(0, 0, GetResource("PRESSESCTORETURN"));
    hint.w_showw(1, rows - 1);

    _menuitems items{};
    const char* keys[] = {"MENU1", "MENU2", "MENU3", "MENU4", "MENU5"};
    for (int i = 0; i < 5; ++i) items.opc[i] = GetResource(keys[i]);
    items.first = 0;
    items.last = 4;
    menu bar(&items, 0, 0, cols, 1, nullptr, 0, colour(CLR_MENU), colour(CLR_MENU_SELECTED),
             kMenuBar, 0, 0, kBorderNone, kLeadingColour);
    // In the order of the bar's texts, since bar_item is the index here.
    int (*const pulldowns[])() = {menu_programs, menu_event_settings, menu_information, menu_mail,
                                  menu_help};
    static int bar_row = 0, bar_item = 0;
    for (;;) {
      // Any result but Escape opens the pull-down of the current item.
      if (bar.run(&bar_row, &bar_item, 0) == plat::kKeyEscape) {
        showc();
        break;
      }
      int end = pulldowns[bar_item]();
      repaint_main_windows();
      // Left or Right in a pull-down opens the neighbour's.
      if (end == END_LEFT || end == END_RIGHT) {
        // The bar is fed the arrow key and run once to move bar_item to the neighbour. The Enter
        // sent after that is met by the run at the top of the loop, which opens the new pull-down
        // without a key from the operator.
        bar.sendmessage(0, end == END_LEFT ? plat::kKeyLeft : plat::kKeyRight, 0);
        bar.run(&bar_row, &bar_item, 1);
        bar.sendmessage(0, plat::kKeyEnter, 0);
      }
    }
  }
  ventana::w_settimeout(old_timeout);
}

int menu_programs() {
  static int row = 0, item = 0;
  static void (*const actions[])() = {run_nodelist_compiler, run_editor, run_setup,
                                      menu_terminal,         run_shell,  user_exit};
  return run_pulldown(2, 32, row, item,
                      fixed_texts({"MENU11", "MENU12", "MENU13", "MENU14", "MENU15", "MENU16"}),
                      [](int i, int, menu&) { actions[i](); }, true);
}

int menu_event_settings() {
  static int row = 0, item = 0;
  return run_pulldown(19, 32, row, item, event_setting_texts, event_setting, false);
}

int menu_information() {
  static int row = 0, item = 0;
  // The text keys below do not follow their numbers: MENU33 goes with the outbound history and
  // MENU32 with the inbound one. Move a text and its action together.
  static void (*const actions[])() = {event_info_box, open_job_editor, show_outbound_history,
                                      show_inbound_history};
  return run_pulldown(41, 30, row, item, fixed_texts({"MENU31", "MENU35", "MENU33", "MENU32"}),
                      [](int i, int, menu&) { actions[i](); }, false);
}

int menu_mail() {
  static int row = 0, item = 0;
  // request_rescan only sets a flag here; the scan starts when the menus are closed and the wait
  // loop reads it.
  static void (*const actions[])() = {forced_poll, request_files, send_files, request_rescan};
  return run_pulldown(35, 29, row, item, fixed_texts({"MENU41", "MENU42", "MENU43", "MENU44"}),
                      [](int i, int, menu&) { actions[i](); }, false);
}

int menu_help() {
  static int row = 0, item = 0;
  static void (*const actions[])() = {show_quick_help, show_hot_keys, show_about};
  return run_pulldown(41, 36, row, item, fixed_texts({"MENU51", "MENU52", "MENU53"}),
                      [](int i, int, menu&) { actions[i](); }, false);
}

void show_quick_help() {
  ventana w(67, 13, nullptr, nullptr, colour(CLR_MESSAGE_BOX), 1);
  w.w_gotoxy(0, 1);
  const char* keys[] = {"QUICKHELP1", "QUICKHELP2", "QUICKHELP3", "QUICKHELP4", "QUICKHELP5",
                        "QUICKHELP6", "QUICKHELP7", "QUICKHELP8", "QUICKHELP9", "QUICKHELP10"};
  for (const char* k : keys) w.w_putsw(GetResource(k));
  w.w_putsw("\r\n\r\n");
  w.w_putsc(GetResource("PRESSKEYCONT"));
  w.w_showw(6, 4);
  wait_key(w);
}

void show_about() {
  ventana w(50, 5, GetResource("ABOUT"), nullptr, colour(CLR_MESSAGE_BOX), 1);
  w.w_gotoxy(0, 1);
  w.w_putsc("Tessaron, version 1.04");
  w.w_gotoxy(0, 2);
  w.w_putsc(GetResource("ABOUT2"));
  w.w_gotoxy(0, 4);
  w.w_putsc(GetResource("PRESSKEYCONT"));
  w.w_showw(15, 10);
  wait_key(w);
}

void event_info_box() {
  const _EventRecord& e = event();
  ventana w(50, 10, GetResource("MENUEVT1"), nullptr, colour(CLR_MENU), 1);
  char text[256];
  char more[128];
  std::snprintf(text, sizeof text, GetResource("MENUEVT2"), static_cast<char>(e.letter),
                e.start / 60, e.start % 60, e.end / 60, e.end % 60);
  w.w_putsxy(1, 0, text);

  const char* day_keys[] = {"MENUEVTMON", "MENUEVTTUE", "MENUEVTWED", "MENUEVTTHU",
                            "MENUEVTFRI", "MENUEVTSAT", "MENUEVTSUN"};
  // Seven day places, one for the DAY_ALL test and the terminator, which the zero fill supplies.
  char days[9] = {};
  // Bit 0 is Monday: a value of 5 shows the first letters of Monday and Wednesday, with dashes for
  // the other days.
  for (int i = 0; i < 7; ++i) days[i] = (e.days & (1 << i)) ? GetResource(day_keys[i])[0] : '-';
  days[7] = (e.days & DAY_ALL) ? 'T' : '-';
  std::snprintf(text, sizeof text, GetResource("MENUEVT3"), days);
  w.w_putsxy(1, 1, text);

  std::snprintf(text, sizeof text, GetResource("MENUEVT4"), yes_no(e.action != 0));
  if (e.action != 0) {
    std::snprintf(more, sizeof more, GetResource("MENUEVT5"), static_cast<int>(e.errorlevel));
    // strncat's limit is the room left, less one for its terminator: with 40 characters already in
    // the 256 bytes it may add 215.
    std::strncat(text, more, sizeof text - std::strlen(text) - 1);
  }
  w.w_putsxy(1, 3, text);
  std::snprintf(text, sizeof text, GetResource("MENUEVT6"), yes_no(e.act_echomail != 0));
  if (e.act_echomail != 0) {
    // This errorlevel, like the netmail one below, comes from the configuration and is the same
    // for each event; only the one above belongs to the event.
    std::snprintf(more, sizeof more, GetResource("MENUEVT5"), static_cast<int>(cfg.echomail_errorlevel));
    std::strncat(text, more, sizeof text - std::strlen(text) - 1);
  }
  w.w_putsxy(1, 4, text);
  std::snprintf(text, sizeof text, GetResource("MENUEVT7"), yes_no(e.act_netmail != 0));
  if (e.act_netmail != 0) {
    std::snprintf(more, sizeof more, GetResource("MENUEVT5"), static_cast<int>(cfg.netmail_errorlevel));
    std::strncat(text, more, sizeof text - std::strlen(text) - 1);
  }
  w.w_putsxy(1, 5, text);
  std::snprintf(text, sizeof text, GetResource("MENUEVT8"), yes_no(e.answer != 0));
  w.w_putsxy(1, 6, text);

  // Shared by the human callers and the file requests; a value other than 0, 1 or 2 gives an empty
  // text.
  auto word_text = [](int word) -> std::string {
    switch (word) {
      case 0: return GetResource("NO");
      case 1: return GetResource("YES");
      case 2: return GetResource("VIP");
    }
    return "";
  };
  w.w_putsxy(1, 7, (std::string(GetResource("MENUEVT9")) + word_text(e.humans)).c_str());
  w.w_putsxy(1, 8, (std::string(GetResource("MENUEVT10")) + word_text(e.requests)).c_str());
  w.w_showw(15, 5);
  wait_key(w);
}

int select_main_aka_dialog() {
  std::vector<std::string> texts;
  // Empty addresses are skipped, so a place in the menu is not a place in the configuration. With
  // slots 0, 2 and 5 filled, item 1 is slot 2.
  std::vector<int> slots;
  for (int i = 0; i < kAddressSlots; ++i) {
    // Slot 0 is the main address and slot i is aka[i - 1], while the domains are indexed by the
    // slot itself.
    std::string address = field_text(i == 0 ? cfg.main_address : cfg.aka[i - 1]);
    if (address.empty()) continue;
    std::string domain = field_text(cfg.domain[i]);
    texts.push_back(domain.empty() ? address : address + "@" + domain);
    slots.push_back(i);
  }
  // With no address there is nothing to choose, and the last item would be -1.
  if (texts.empty()) return 0;
  _menuitems items{};
  for (std::size_t i = 0; i < texts.size(); ++i) items.opc[i] = texts[i].c_str();
  items.first = 0;
  items.last = static_cast<std::int16_t>(texts.size() - 1);
  menu m(&items, 45, 3, 30, static_cast<int>(texts.size()), nullptr, 0, colour(CLR_MENU),
         colour(CLR_MENU_SELECTED), kMenuVertical, 0, 0, kBorderMenu, kLeadingColour);
  int row = 0, item = 0;
  for (;;) {
    int key = m.run(&row, &item, 0);
    if (key == plat::kKeyEscape) return 0;
    if (key != plat::kKeyEnter) continue;
    const int slot = slots[static_cast<std::size_t>(item)];
    std::string address = field_text(slot == 0 ? cfg.main_address : cfg.aka[slot - 1]);
    unsigned short part[4] = {0, 0, 0, 0};
    // Parts that the text lacks keep their zero: 2:30/14 gives zone 2, net 30, node 14 and point
    // 0.
    std::sscanf(address.c_str(), "%hu:%hu/%hu.%hu", &part[0], &part[1], &part[2], &part[3]);
    // Only the four numbers change. The address texts stay in their slots, so the list looks the
    // same next time. The result 1 tells the caller to request a rescan.
    cfg.main_zone = part[0];
    cfg.main_net = part[1];
    cfg.main_node = part[2];
    cfg.main_point = part[3];
    return 1;
  }
}

void edit_event_modem_string() {
  _EventRecord& e = event();
  char text[kModemStringLongest + 1];
  std::snprintf(text, sizeof text, "%s", field_text(e.modem_init).c_str());
  // Carriage returns are shown as bars so that the string fits on one line, and each bar becomes a
  // carriage return again after editing. A bar typed by the operator is therefore stored as a
  // carriage return.
  for (char* p = text; *p; ++p)
    if (*p == '\r') *p = '|';
  // A record that fills its whole field without a terminator is cut here to what the edit field
  // takes.
  text[kModemStringField] = 0;
  {
    ventana w(60, 1, GetResource("MENUINIT1"), nullptr, colour(CLR_MENU), 1);
    w.w_putsxy(1, 0, GetResource("MENUINIT2"));
    w.w_showw(10, 12);
    w.edits(8, 0, kModemStringField, text, 0);
  }
  for (char* p = text; *p; ++p)
    if (*p == '|') *p = '\r';
  // The whole field is zeroed first, so that nothing of a longer old string remains behind a
  // shorter new one, and the text is always followed by a zero.
  std::memset(e.modem_init, 0, sizeof e.modem_init);
  std::memcpy(e.modem_init, text, std::strlen(text));
}

void console_lock() {
  const char* prompt = GetResource("MENULOCK2");
  const int len = static_cast<int>(std::strlen(prompt));
  ventana w(len + 33, 1, GetResource("MENULOCK1"), nullptr, colour(CLR_MENU), 1);
  w.w_putsxy(1, 0, prompt);
  w.w_showw(20, 12);
  // Edits the shared keylock_password_copy in place, so there is no separate step that stores the
  // text. The field is one shorter than kKeylockSize, which leaves a byte for the terminator.
  w.edits(len + 2, 0, kLockFieldLength, keylock_password_copy, 1);
}
