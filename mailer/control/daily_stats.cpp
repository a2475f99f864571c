/*
 * Holds the process-wide daily and last-session records, zeroed at start.
 */
#include "mailer/control/daily_stats.h"

_TodayRecord today_record{};
_LastSessionRecord lastin_record{};
_LastSessionRecord lastout_record{};
bool lastin_present = false;
bool lastout_present = false;
