/*
 * Composes the top row in title_window: product, address and line number on the left, the date
 * towards the right and the time at the edge. Each call clears the row and writes it anew, so
 * nothing is remembered between calls. The date comes from the platform clock but the time from
 * the shared minute_of_day, which has to be current before the call.
 */
#include "mailer/control/title_line.h"

#include <cstdio>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/day_clock.h"
#include "mailer/core/globals.h"
#include "mailer/control/main_screen.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

// Days count from 0 for Sunday; 6 and values out of range give Saturday.
const char* weekday_text(int wday) {
  switch (wday) {
    case 0: return GetResource("SUN");
    case 1: return GetResource("MON");
    case 2: return GetResource("TUE");
    case 3: return GetResource("WED");
    case 4: return GetResource("THU");
    case 5: return GetResource("FRI");
    default: return GetResource("SAT");
  }
}

// Months count from 1, unlike the weekdays; 12 and values out of range give December.
const char* month_text(int month) {
  switch (month) {
    case 1: return GetResource("JANU");
    case 2: return GetResource("FEBR");
    case 3: return GetResource("MARC");
    case 4: return GetResource("APRI");
    case 5: return GetResource("MAYY");
    case 6: return GetResource("JUNE");
    case 7: return GetResource("JULY");
    case 8: return GetResource("AUGU");
    case 9: return GetResource("SEPT");
    case 10: return GetResource("OCTO");
    case 11: return GetResource("NOVE");
    default: return GetResource("DECE");
  }
}

}  // namespace

void title_line() {
  ventana* w = title_window;
  if (!w) return;
  w->w_cls();
  char text[160];
  int n = std::snprintf(text, sizeof text, "%s 1.04, %hd:%hd/%hd", product_title,
                        static_cast<short>(cfg.main_zone), static_cast<short>(cfg.main_net),
                        static_cast<short>(cfg.main_node));
  // A point of 0 is left out: 2:341/14 stays as it is, while point 3 makes it 2:341/14.3.
  if (cfg.main_point != 0 && n > 0 && n < static_cast<int>(sizeof text))
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%hd", static_cast<short>(cfg.main_point));
  if (task_number > 0 && n > 0 && n < static_cast<int>(sizeof text))
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (%d)", task_number);
  w->w_putsxy(0, 0, text, colour_table[CLR_TITLE]);

  plat::LocalTime t = plat::clock().local();
  const char* wd = weekday_text(t.wday);
  const char* mo = month_text(t.month);
  std::snprintf(text, sizeof text, "%s, %d %s %d", wd, t.day, mo, t.year);
  int width = ventana::w_getmaxcol();
  // At width 80 with "Wed" and "May" the date starts at column 57. With a two-digit day it takes
  // 16 columns, up to 72, which leaves one blank before the time at 74.
  int col = width - 17 - static_cast<int>(std::strlen(wd)) - static_cast<int>(std::strlen(mo));
  w->w_putsxy(col < 0 ? 0 : col, 0, text, colour_table[CLR_DATE]);

  std::snprintf(text, sizeof text, "%02d:%02d", minute_of_day / 60, minute_of_day % 60);
  w->w_putsxy(width - 6, 0, text, colour_table[CLR_TIME]);
  w->w_updatew();
}
