/*
 * Keeps the waiting screen in nine windows reached through shared global pointers.
 * build_main_screen creates, fills and shows them, and destroy_main_screen deletes them and sets
 * the pointers back to null, which the functions that draw later test before they write.
 * update_info_panel is the regular path: it reads the current event, the day's record and the last
 * sessions, writes texts and lamps into the windows, and repaints them together at its end. The
 * lamp setters only write into the panel window and leave the repaint to that step.
 */
#include "mailer/control/main_screen.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "mailer/control/call_step.h"
#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/core/day_clock.h"
#include "mailer/control/eventos.h"
#include "mailer/core/fatal.h"
#include "mailer/control/waiting_keyboard.h"
#include "mailer/line/modem.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kTitleColumn = 1;
constexpr int kTitleAttr = 0x1A;
constexpr int kVersionAttr = 0x4F;
constexpr int kBorderNone = 3;
constexpr int kBorderSingle = 2;
constexpr int kLampCount = 7;
// The blank between the two bars of each lamp row: the label takes columns 0 to 6, the bars stand
// at 7 and 9.
constexpr int kLampColumn = 8;
constexpr unsigned char kLamp = 0xFE;
constexpr unsigned char kShade = 0xB1;

// The values are row numbers in lamp_window, so their order must stay that of the labels LINE1 to
// LINE7 in build_main_screen.
enum LampRow { ROW_MAIL, ROW_FAX, ROW_HUMANS, ROW_CHAT, ROW_ANSWER, ROW_CALLS, ROW_NODIAL };

// Keeps the low byte only, so that a table entry held as a negative number still gives an
// attribute from 0 to 255.
int colour(ColourIndex i) { return colour_table[i] & 0xFF; }

// Does nothing while the panel does not exist, so the setters may be called before the screen is
// built or after it is destroyed.
void set_lamp(int row, ColourIndex c) {
  if (!lamp_window) return;
  char text[2] = {static_cast<char>(kLamp), 0};
  lamp_window->w_putsxy(kLampColumn, row, text, colour(c));
}

// The windows in the order they are created; the background goes last.
ventana** const kWindows[] = {&title_window,    &log_window,      &modem_window,
                              &last_in_window,  &event_window,    &last_out_window,
                              &activity_window, &lamp_window,     &background_window};

// Row 0 is left unshaded because the title window covers it. The last row is shaded with the rest
// and then cleared in its own colour. On 80 columns by 25 rows the shade goes to rows 1 to 24, and
// row 24 is overwritten with the key hint and, from column 67, the version text.
void fill_background(int cols, int rows) {
  ventana* w = background_window;
  std::string shade(static_cast<std::size_t>(cols), static_cast<char>(kShade));
  for (int r = 1; r < rows; ++r) w->w_putsxy(0, r, shade.c_str(), colour(CLR_BACKGROUND));
  int bottom = colour(CLR_BOTTOM_ROW);
  w->w_setattr(bottom);
  w->w_clrxy(0, rows - 1);
  w->w_putsxy(0, rows - 1, GetResource("PRESSALTM"), bottom);
  w->w_putsxy(cols - 13, rows - 1, GetResource("OS2VERSION"), kVersionAttr);
}

// Start and end of an event as hours and minutes.
struct Span {
  int start_hour, start_minute, end_hour, end_minute;
};
// Event times are minutes of the day: a start of 510 gives 8 hours and 30 minutes.
Span span_of(int index) {
  const _EventRecord& e = event_table[index];
  return {e.start / 60, e.start % 60, e.end / 60, e.end % 60};
}

// The record's texts fill their fields without a terminator when they are long.
void write_last_session(ventana* w, const _LastSessionRecord& r) {
  char text[256];
  int c = colour(CLR_INFO_WINDOWS);
  std::snprintf(text, sizeof text, "%.*s, %.*s", static_cast<int>(sizeof r.system_name),
                r.system_name, static_cast<int>(sizeof r.location), r.location);
  w->w_putsxy(1, 0, text, c);
  // session_time_text returns its one static buffer, so the text is copied here before another
  // call can overwrite it.
  std::snprintf(text, sizeof text, "%.*s, %s", static_cast<int>(sizeof r.address), r.address,
                session_time_text(static_cast<std::time_t>(r.time)));
  w->w_putsxy(1, 1, text, c);
}

// The seconds to the call scheduler's next step, while a task may be called.
void write_countdown() {
  TaskList* tl = tasks;
  if (!tl || !tl->PickNextCall(0)) return;
  std::int16_t delay = static_cast<std::int16_t>(modem_block.call_delay);
  // With a delay of 40 and the last call 15 seconds ago, 25 seconds are left.
  std::int16_t left = static_cast<std::int16_t>(last_call_time + delay -
                                                plat::clock().epoch());
  // The row stays empty in the last second, when the call is due, and also when the full delay or
  // more seems to be left, as in the very second of the last call.
  if (left <= 1 || left >= delay) return;
  char text[128];
  // The language text carries its own colours, so NEXTCALL must take four integers in this order:
  // colour, colour, seconds, colour.
  std::snprintf(text, sizeof text, GetResource("NEXTCALL"), colour(CLR_LAMP_PANEL),
                colour(CLR_COUNTDOWN), left, colour(CLR_LAMP_PANEL));
  activity_window->w_putsxy(1, 1, text);
}

void write_activity() {
  const _TodayRecord& t = today_record;
  if (t.humans == 0 && t.mail_sessions == 0) return;
  int total = t.humans + t.mail_sessions;
  char text[128];
  // Whole kilobytes, rounded down: 2047 bytes of requests show as 1.
  std::snprintf(text, sizeof text, GetResource("ACTIVITY"), total,
                total <= 1 ? GetResource("CALL") : GetResource("CALLS"), static_cast<int>(t.humans),
                static_cast<int>(static_cast<std::uint16_t>(t.request_bytes / 1024)));
  activity_window->w_putsxy(1, 0, text, colour(CLR_LAMP_PANEL));
}

// Callers use the result unchecked, because a window that cannot be made ends the program here.
ventana* make_window(int width, int height, const char* title, int attribute, int save) {
  ventana* w = new (std::nothrow) ventana(width, height, title, nullptr, attribute, save);
  if (!w || !w->w_Ok()) fatal_error(GetResource("OUTOFMEMORY"), 33);
  return w;
}

}  // namespace

// The order matters: all windows are created, then given borders and shadows, then cleared, then
// filled, and only then shown. Sizes and places follow the screen: 80 by 25 gives a log window of
// 45 by 9 and puts the lower two rows of information windows at rows 15 and 20.
void build_main_screen() {
  const int cols = ventana::w_getmaxcol();
  const int rows = ventana::w_getmaxfil();
  const int info = colour(CLR_INFO_WINDOWS);
  title_window = make_window(cols, 1, nullptr, colour(CLR_TITLE), 0);
  log_window = make_window(cols - 35, rows - 16, GetResource("WND1TIT"), colour(CLR_LOG_FRAME), 0);
  modem_window = make_window(15, rows - 16, GetResource("WND2TIT"), colour(CLR_MODEM_WINDOW), 0);
  last_in_window = make_window(38, 2, GetResource("WND3TIT"), info, 0);
  event_window = make_window(33, 2, GetResource("WND4TIT"), info, 0);
  last_out_window = make_window(38, 2, GetResource("WND5TIT"), info, 0);
  activity_window = make_window(33, 2, GetResource("WND6TIT"), info, 0);
  lamp_window = make_window(10, kLampCount, nullptr, colour(CLR_LAMP_PANEL), 0);
  background_window = make_window(cols, rows, nullptr, colour(CLR_BACKGROUND), 1);

  const int shadow = cfg.shadows ? 1 : 0;
  for (ventana* w : {log_window, modem_window, last_in_window, event_window, last_out_window,
                     activity_window}) {
    w->w_sett1x(kTitleColumn);
    w->w_sett1attr(kTitleAttr);
    w->w_setborder(kBorderSingle);
    w->w_setshadow(shadow);
  }
  lamp_window->w_sett1x(kTitleColumn);
  lamp_window->w_setshadow(shadow);
  lamp_window->w_setborder(kBorderNone);
  for (ventana* w : {title_window, background_window}) {
    w->w_setshadow(0);
    w->w_setborder(kBorderNone);
  }
  // The cursor belongs to the log window alone, and only the modem window shows its text as it is
  // written. Text put into the others appears when w_updatew is called for them.
  for (ventana** w : kWindows) {
    (*w)->w_setwrap(0);
    (*w)->w_forcecursor(*w == log_window);
    (*w)->w_autoupdate(*w == modem_window);
    (*w)->w_cls();
  }

  fill_background(cols, rows);
  const char* const labels[kLampCount] = {
      GetResource("LINE1"), GetResource("LINE2"), GetResource("LINE3"), GetResource("LINE4"),
      GetResource("LINE5"), GetResource("LINE6"), GetResource("LINE7")};
  for (int i = 0; i < kLampCount; ++i) {
    char text[32];
    // A label is padded or cut to 7 columns, so each row is exactly the 10 columns of the window
    // and the lamp column falls between the bars.
    std::snprintf(text, sizeof text, "%-7.7s\xb3 \xb3", labels[i]);
    lamp_window->w_putsxy(0, i, text);
  }

  // Shown from back to front, so that the background does not cover the others.
  background_window->w_showw(0, 0);
  title_window->w_showw(0, 0);
  log_window->w_showw(2, 3);
  modem_window->w_showw(cols - 29, 3);
  last_in_window->w_showw(2, rows - 10);
  event_window->w_showw(44, rows - 10);
  last_out_window->w_showw(2, rows - 5);
  activity_window->w_showw(44, rows - 5);
  lamp_window->w_showw(cols - 12, 2);
  // Installed only when all nine windows stand; destroy_main_screen removes it before it deletes
  // the first of them.
  set_init_keyboard(idle_keyboard);
}

void destroy_main_screen() {
  // The background is created last, so this pointer is set only when the whole set was made. A
  // second call finds it null and does nothing.
  if (!background_window) return;
  set_init_keyboard(nullptr);
  showc();
  for (ventana** w : kWindows) {
    delete *w;
    *w = nullptr;
  }
}

void redraw_main_screen() {
  if (!background_window) return;
  // In the order they were shown, so that each frame and shadow lies over the
  // background as it did.
  for (ventana* w : {background_window, title_window, log_window, modem_window, last_in_window,
                     event_window, last_out_window, activity_window, lamp_window}) {
    w->w_redraw();
    w->w_updatew();
  }
}

// Runs whenever the main cycle wants the panel redrawn, and after a change in the event settings
// menu. It returns at once when there is no screen.
void update_info_panel() {
  if (!event_window) return;
  event_window->w_cls();
  activity_window->w_cls();

  const int current = current_event();
  const _EventRecord& e = event_table[current];
  if (e.chat) lamp_chat_on();
  else lamp_chat_off();
  // A value outside the listed cases leaves the lamp as it was.
  switch (e.humans) {
    case 0: lamp_humans_off(); break;
    case 1: lamp_humans_on(); break;
    case 2: lamp_humans_alert(); break;
  }
  // The configuration overrules the event: without human callers the lamp goes off whatever the
  // switch has just set.
  if (!cfg.human_callers) lamp_humans_off();
  switch (e.answer) {
    case 0: lamp_answer_off(); break;
    case 1: lamp_answer_on(); break;
  }
  if (personal_mail) lamp_mail_alert();
  else lamp_mail_off();

  update_clock();
  int next_start = 0;
  const int next = next_event(&next_start);

  for (ventana* w : {last_in_window, event_window, last_out_window, activity_window}) w->w_cls();
  char text[128];
  Span now = span_of(current);
  // Events are shown by letter from their place in the table: index 0 is A, index 2 is C.
  std::snprintf(text, sizeof text, GetResource("EVENTWDW1"), 'A' + current, now.start_hour,
                now.start_minute, now.end_hour, now.end_minute);
  event_window->w_putsxy(1, 0, text);
  // A negative index means that no next event was found, and the second row stays blank.
  if (next >= 0) {
    Span then = span_of(next);
    std::snprintf(text, sizeof text, GetResource("EVENTWDW2"), 'A' + next, then.start_hour,
                  then.start_minute, then.end_hour, then.end_minute);
    event_window->w_putsxy(1, 1, text);
  }

  activity_window->w_clrxy(0, 1);
  if (e.no_calls == 1) {
    lamp_calls_off();
  } else {
    // This also clears row 1 of the activity window, so the countdown must be written after it,
    // never before.
    lamp_calls_on();
    write_countdown();
  }
  write_activity();
  if (lastin_present) write_last_session(last_in_window, lastin_record);
  if (lastout_present) write_last_session(last_out_window, lastout_record);

  for (ventana* w : {last_in_window, event_window, last_out_window, activity_window, lamp_window})
    w->w_updatew();
}

void lamp_mail_alert() { set_lamp(ROW_MAIL, CLR_LAMP_ALERT); }
void lamp_mail_off() { set_lamp(ROW_MAIL, CLR_LAMP_OFF); }
void lamp_fax_alert() { set_lamp(ROW_FAX, CLR_LAMP_ALERT); }
void lamp_fax_off() { set_lamp(ROW_FAX, CLR_LAMP_OFF); }
void lamp_humans_on() { set_lamp(ROW_HUMANS, CLR_LAMP_ON); }
void lamp_humans_off() { set_lamp(ROW_HUMANS, CLR_LAMP_OFF); }
void lamp_humans_alert() { set_lamp(ROW_HUMANS, CLR_LAMP_ALERT); }
void lamp_chat_on() { set_lamp(ROW_CHAT, CLR_LAMP_ON); }
void lamp_chat_off() { set_lamp(ROW_CHAT, CLR_LAMP_OFF); }
void lamp_answer_on() { set_lamp(ROW_ANSWER, CLR_LAMP_ON); }
void lamp_answer_off() { set_lamp(ROW_ANSWER, CLR_LAMP_OFF); }
void lamp_calls_on() {
  set_lamp(ROW_CALLS, CLR_LAMP_ON);
  if (activity_window) activity_window->w_clrxy(0, 1);
}
void lamp_calls_off() {
  set_lamp(ROW_CALLS, CLR_LAMP_OFF);
  if (activity_window) activity_window->w_clrxy(0, 1);
}
void lamp_nodial_on() { set_lamp(ROW_NODIAL, CLR_LAMP_ON); }
void lamp_nodial_off() { set_lamp(ROW_NODIAL, CLR_LAMP_OFF); }

// Unlike the lamp setters it repaints at once, so the old countdown does not stay on screen while
// the call runs.
void clear_next_call() {
  if (!activity_window) return;
  activity_window->w_clrxy(1, 1);
  activity_window->w_updatew();
}

const char* session_time_text(std::time_t time) {
  static char text[32];
  const std::tm* t = std::localtime(&time);  // only the main thread converts times
  if (!t) {
    text[0] = 0;
    return text;
  }
  // tm counts months from 0 and years from 1900: month 2 and year 105 give 03 and 05.
  std::snprintf(text, sizeof text, "%02d-%02d-%02d  %02d:%02d", t->tm_mday, t->tm_mon + 1,
                t->tm_year % 100, t->tm_hour, t->tm_min);
  return text;
}
