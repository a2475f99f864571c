/*
 * Blanks the screen with a full-size window once the idle time has run out and, for one saver
 * type, moves a clock box over it. A non-null blank_window is the blanked state: saver_step
 * creates it, and saver_restore destroys it and repaints. While it stands, window painting is
 * switched off except for the moment in which the box is shown. saver_due works out the same
 * moments as saver_step tests, so a change to a delay has to be made in both.
 */
#include "mailer/control/screen_saver.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <random>

#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/control/main_screen.h"
#include "platform/clock.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kClockKind = 2;         // saver type with the moving clock box
constexpr int kClockWidth = 30;       // columns
constexpr int kClockAttr = 0x70;
constexpr std::time_t kMoveS = 3;     // the box moves when more than this has passed
constexpr int kBorderNone = 3;

// Seconds since 1970 of the last activity; 0 holds the saver off.
std::time_t activity_stamp = 0;
std::time_t last_move = 0;
std::unique_ptr<ventana> blank_window;
std::unique_ptr<ventana> clock_box;
std::minstd_rand positions;

// Fills the box without placing it. snprintf returns the length it needed, so the line number is
// appended only if the first part fitted whole.
void write_clock(bool with_line) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "%s - %02d:%02d", product_title, minute_of_day / 60,
                        minute_of_day % 60);
  if (with_line && task_number > 0 && n > 0 && n < static_cast<int>(sizeof text))
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " (Task %d)", task_number);
  clock_box->w_cls();
  clock_box->w_putsc(text);
}

void redraw(ventana* w) {
  if (!w) return;
  w->w_redraw();
  w->w_updatew();
}

}  // namespace

void saver_activity() {
  activity_stamp = last_move = plat::clock().epoch();
  saver_restore();
}

void saver_hold() {
  activity_stamp = 0;
  saver_restore();
}

void saver_step() {
  std::time_t now = plat::clock().epoch();
  // With activity at 1000 and a delay of 60 the screen blanks at 1061, not 1060; the + 1 in
  // saver_due matches this strict comparison.
  if (activity_stamp != 0 && cfg.saver != 0 && !blank_window &&
      now > activity_stamp + static_cast<std::int16_t>(cfg.saver_delay)) {
    const int cols = ventana::w_getmaxcol();
    const int rows = ventana::w_getmaxfil();
    blank_window.reset(new (std::nothrow) ventana(cols, rows, nullptr, nullptr, 0, 1));
    // A failed window goes back to null, so the next step simply tries again.
    if (!blank_window || !blank_window->w_Ok()) {
      blank_window.reset();
      return;
    }
    blank_window->w_setshadow(0);
    blank_window->w_setborder(kBorderNone);
    blank_window->w_showw(0, 0);
    hidec();
    // The main screen goes on changing its windows underneath; none may paint.
    ventana::w_active(0);
  }
  if (!blank_window || cfg.saver_kind != kClockKind) return;
  if (!clock_box) {
    clock_box.reset(new (std::nothrow) ventana(kClockWidth, 1, nullptr, nullptr, kClockAttr, 1));
    if (!clock_box || !clock_box->w_Ok()) {
      clock_box.reset();
      return;
    }
    write_clock(false);
  }
  if (now > last_move + kMoveS) {
    const int cols = ventana::w_getmaxcol();
    const int rows = ventana::w_getmaxfil();
    // On an 80 by 25 screen x runs from 1 to 45 and y from 1 to 20, which keeps the 30 columns of
    // the box on the screen.
    int x = static_cast<int>(positions() % static_cast<unsigned>(cols - 35)) + 1;
    int y = static_cast<int>(positions() % static_cast<unsigned>(rows - 5)) + 1;
    write_clock(true);
    ventana::w_active(1);
    clock_box->w_updatew();
    clock_box->w_showw(x, y);
    ventana::w_active(0);
    idle_yield();
    // The clock is read again because the yield may have taken time; the next interval counts from
    // here.
    last_move = plat::clock().epoch();
  }
}

std::time_t saver_due() {
  if (!blank_window) {
    if (activity_stamp == 0 || cfg.saver == 0) return 0;
    return activity_stamp + static_cast<std::int16_t>(cfg.saver_delay) + 1;
  }
  if (cfg.saver_kind != kClockKind) return 0;
  return last_move + kMoveS + 1;
}

void saver_restore() {
  clock_box.reset();
  // With nothing blanked there is nothing to repaint, so activity can call this for every key at
  // little cost.
  if (!blank_window) return;
  blank_window.reset();
  // Painting has to be on again before the redraws below.
  ventana::w_active(1);
  showc();
  for (ventana* w : {background_window, log_window, modem_window, last_in_window, event_window,
                     last_out_window, activity_window, lamp_window, title_window})
    redraw(w);
}
