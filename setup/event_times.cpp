/*
 * Turns an event's day bits and minutes into the text shown in the event list and form, and typed
 * times back into minutes.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/events_editor.h"

const char* day_letters(std::uint16_t days) {
  static char text[9];
  const char* letters = "LMMJVSDT";
  // Bits 0 and 2 (0x05) give "L-M-----", and 0x80 gives "-------T".
  for (int bit = 0; bit < 8; ++bit) text[bit] = (days & (1u << bit)) ? letters[bit] : '-';
  text[8] = '\0';
  return text;
}

const char* minutes_text(std::uint16_t minute) {
  static char text[16];
  std::snprintf(text, sizeof text, "%02hu:%02hu", static_cast<unsigned short>(minute / 60),
                static_cast<unsigned short>(minute % 60));
  return text;
}

namespace {

// An unsigned number of at most two digits; 0 when there is none.
unsigned two_digits(const char*& p) {
  unsigned n = 0;
  int digits = 0;
  while (digits < 2 && *p >= '0' && *p <= '9') {
    n = n * 10 + static_cast<unsigned>(*p++ - '0');
    ++digits;
  }
  return n;
}

}  // namespace

std::uint16_t parse_minutes(const char* text) {
  const char* p = text ? text : "";
  unsigned hours = two_digits(p);
  unsigned minutes = 0;
  // Without a colon the minutes stay 0. "7:5" gives 7 * 60 + 5 = 425, which is 07:05.
  if (*p == ':') {
    ++p;
    minutes = two_digits(p);
  }
  if (hours > 23) hours = 23;
  if (minutes > 59) minutes = 59;
  return static_cast<std::uint16_t>(hours * 60 + minutes);
}
