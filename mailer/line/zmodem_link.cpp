/*
 * Holds the shared call record and returns its address list unchanged.
 */
#include "mailer/line/zmodem_link.h"

ZmodemLink zmodem_link;

std::string zmodem_short_addresses() { return zmodem_link.addresses; }

