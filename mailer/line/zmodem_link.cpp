#include "mailer/line/zmodem_link.h"

ZmodemLink zmodem_link;

std::string zmodem_short_addresses() { return zmodem_link.addresses; }

bool zmodem_key_waiting() { return !zmodem_link.keys.empty(); }

int zmodem_read_key() {
  if (zmodem_link.keys.empty()) return 0;
  int k = zmodem_link.keys.front();
  zmodem_link.keys.pop_front();
  return k;
}
