// Writing a netmail note: the editor's text, or none, under a new header.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/core/globals.h"
#include "mailer/outbound/netmail_screen.h"
#include "mailer/outbound/netmail_ui.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr std::uint16_t kAltX = 0x2D00;

void writing_status(int column, int line, int, ventana* w) {
  char text[200];
  std::snprintf(text, sizeof text, GetResource("MSGEDITING"), "1.04", "", column + 1, line + 1);
  NetmailScreen::show_status(w, text);
}

// The number that msg_write_header gave the file: it takes the next free one
// when another line took the planned number meanwhile.
long number_of(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::strtol(path.c_str() + (cut == std::string::npos ? 0 : cut + 1), nullptr, 10);
}

// Creates the message with its header; null after telling the operator.
plat::FilePtr create_message(std::string& path, const char* from_address, const char* from_name,
                             const char* to_name, const char* to_address, const char* subject,
                             _MsgAttr attributes, const char* folder) {
  const long number = msg_next_number(folder);
  plat::FilePtr f;
  // A number beyond 16 bits would name another message.
  if (number <= kMaxMsgNumber) {
    path = std::string(folder ? folder : "") + std::to_string(number) + ".MSG";
    f = msg_write_header(path, from_address, to_address, from_name, to_name, subject, attributes);
  }
  if (!f) press_key_box(GetResource("UNABLE_CREATEMSG"));
  return f;
}

// Closes the written message: its number, or 0 (file removed, operator told)
// when any write failed.
long finish_message(plat::FilePtr f, bool write_failed, const std::string& path) {
  const bool failed = write_failed || std::ferror(f.get()) || std::fclose(f.release()) != 0;
  if (!failed) return number_of(path);
  plat::unlink_ci(path);
  press_key_box(GetResource("UNABLE_CREATEMSG"));
  return 0;
}

bool has_text(const char* text) {
  for (const char* p = text; *p; ++p)
    if (*p != '\r' && *p != '\n') return true;
  return false;
}

}  // namespace

long netmail_write(const char* from_address, const char* from_name, const char* to_name,
                   const char* to_address, const char* subject, _MsgAttr attributes,
                   const char* folder) {
  NetmailScreen screen(writing_status);
  if (!screen.ok()) return 0;
  show_msg_header(from_name, from_address, to_name, to_address, subject, attributes,
                  plat::clock().epoch(), screen.panel());
  while (screen.editor().edit(0, 0) != kAltX) press_key_box(GetResource("PRESS_ALTX"));

  std::string path;
  plat::FilePtr f = create_message(path, from_address, from_name, to_name, to_address, subject,
                                   attributes, folder);
  if (!f) return 0;
  // Lines end in CR LF in the stored text.
  std::unique_ptr<char, decltype(&std::free)> text(screen.editor().QueryText(), &std::free);
  bool failed = !text;
  if (text) {
    const std::size_t n = std::strlen(text.get());
    failed = std::fwrite(text.get(), 1, n, f.get()) != n;
    if (!failed && has_text(text.get()))
      failed = std::fprintf(f.get(), "\r\n--- %s 1.04", product_title) < 0;
  }
  return finish_message(std::move(f), failed, path);
}

long netmail_write_plain(const char* from_address, const char* from_name, const char* to_name,
                         const char* to_address, const char* subject, _MsgAttr attributes,
                         const char* folder) {
  std::string path;
  plat::FilePtr f = create_message(path, from_address, from_name, to_name, to_address, subject,
                                   attributes, folder);
  if (!f) return 0;
  return finish_message(std::move(f), false, path);
}
