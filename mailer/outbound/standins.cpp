#include "mailer/outbound/standins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/keymap.h"
#include "ventanas/ventana.h"

namespace standin {

int session_direction = 0;
char remote_addresses[256] = "";
_RemoteInfo remote_info{};
const char* session_password_result = "";

std::vector<int> sent_messages;

void mark_msg_sent(int number) { sent_messages.push_back(number); }

int pick_line(const std::vector<std::string>& lines, int x, int y, int width, int rows,
              int attribute, int selected_attribute, int& item) {
  const int n = static_cast<int>(lines.size());
  if (n == 0) return plat::kKeyEscape;
  std::unique_ptr<ventana> w(CreaVentana(width, rows, "", "", attribute));
  if (!w) return plat::kKeyEscape;
  w->w_setwrap(0);
  w->w_showw(x, y);
  item = std::clamp(item, 0, n - 1);
  int top = std::max(0, item - rows + 1);
  for (;;) {
    if (item < top) top = item;
    if (item >= top + rows) top = item - rows + 1;
    w->w_cls(attribute);
    for (int r = 0; r < rows && top + r < n; ++r)
      w->w_putsxy(1, r, lines[static_cast<std::size_t>(top + r)].c_str(),
                  top + r == item ? selected_attribute : attribute);
    w->w_updatew();
    std::uint16_t key = w->w_readkey(0);
    switch (key) {
      case plat::kKeyUp: item = item > 0 ? item - 1 : n - 1; break;
      case plat::kKeyDown: item = item < n - 1 ? item + 1 : 0; break;
      case plat::kKeyHome: item = 0; break;
      case plat::kKeyEnd: item = n - 1; break;
      default: return key;
    }
  }
}

const char* session_password(const char*) { return session_password_result; }

const char* short_address(const char* address_list) {
  static char buf[256];
  std::snprintf(buf, sizeof buf, "%.250s", address_list ? address_list : "");
  if (char* blank = std::strchr(buf, ' ')) *blank = 0;
  if (char* dot = std::strchr(buf, '.'); dot && dot[1] == '0') *dot = 0;
  return buf;
}

}  // namespace standin
