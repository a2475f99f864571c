/*
 * Cuts at the first blank before looking for a dot, so later addresses cannot matter; null gives
 * empty text.
 */
#include "mailer/core/short_address.h"

#include <cstdio>
#include <cstring>

const char* short_address(const char* list) {
  static char buf[256];
  std::snprintf(buf, sizeof buf, "%.250s", list ? list : "");
  if (char* blank = std::strchr(buf, ' ')) *blank = 0;
  if (char* dot = std::strchr(buf, '.'); dot && dot[1] == '0') *dot = 0;
  return buf;
}
