// Showing a stored message read-only.
#include <cstdio>
#include <string>
#include <vector>

#include "mailer/outbound/netmail_screen.h"
#include "mailer/outbound/netmail_ui.h"
#include "platform/file_ptr.h"
#include "platform/keymap.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr std::size_t kMaxText = 50000;  // bytes of a message's text taken
constexpr std::uint16_t kAltD = 0x2000;

void reading_status(int, int line, int, ventana* w) {
  char text[200];
  std::snprintf(text, sizeof text, GetResource("MSGREADING"), "1.04", "", line + 1);
  NetmailScreen::show_status(w, text);
}

// Keys the viewing editor handles itself; every other extended key leaves it.
bool viewer_key(std::uint16_t key) {
  switch (key) {
    case plat::kKeyUp:
    case plat::kKeyDown:
    case plat::kKeyPgUp:
    case plat::kKeyPgDn:
    case plat::kKeyShiftTab:
    case kAltD:
      return true;
    default:
      return key <= 0xFF;
  }
}

}  // namespace

void netmail_read(const char* folder, unsigned number) {
  const std::string path = std::string(folder ? folder : "") + std::to_string(number) + ".MSG";
  plat::FilePtr f{plat::fopen_ci(path, "rb")};
  if (!f) return;
  _MsgHeader header;
  if (msg_read_header(f.get(), &header) != 1) return;
  std::vector<char> text(kMaxText + 1, 0);
  const std::size_t got = std::fread(text.data(), 1, kMaxText, f.get());
  text[got] = 0;  // the text also ends at its first NUL
  f.reset();

  std::unique_ptr<char[]> shown = reflow_text(text.data());
  if (!shown) return;
  NetmailScreen screen(reading_status);
  if (!screen.ok()) return;
  show_stored_header(header, screen.panel());
  screen.editor().loadtext(shown.get());
  // Escape leaves too, so that the key time-out closes an unattended viewer.
  for (;;) {
    const int key = screen.editor().edit(1, 1);
    if (key == plat::kKeyEscape || !viewer_key(static_cast<std::uint16_t>(key))) break;
  }
}
