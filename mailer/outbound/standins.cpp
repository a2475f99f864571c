/*
 * Answers from plain globals that a caller sets beforehand, notes sent message numbers in a
 * vector, and cuts an address list down to its first address.
 */
#include "mailer/outbound/standins.h"

#include <cstdio>
#include <cstring>

namespace standin {

int session_direction = 0;
char remote_addresses[256] = "";
const char* session_password_result = "";

std::vector<int> sent_messages;

void mark_msg_sent(int number) { sent_messages.push_back(number); }

const char* session_password(const char*) { return session_password_result; }

const char* short_address(const char* address_list) {
  // One static buffer: the next call overwrites the text returned before.
  static char buf[256];
  std::snprintf(buf, sizeof buf, "%.250s", address_list ? address_list : "");
  if (char* blank = std::strchr(buf, ' ')) *blank = 0;
  if (char* dot = std::strchr(buf, '.'); dot && dot[1] == '0') *dot = 0;
  return buf;
}

}  // namespace standin
