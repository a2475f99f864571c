/*
 * Turns code-page 437 text into the locale's character set and writes it out. One table, built
 * during start-up, holds the finished bytes for the values 128 to 255, while ASCII passes through
 * unchanged. The ordinary writers leave the full screen, translate into a string and then print;
 * the raw writer sends table entries straight to the descriptor and allocates nothing.
 */
#include "platform/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace plat {
namespace {

// The bytes 128..255 of the code page in one character set; each at most 7 bytes.
struct HighTable {
  std::array<std::array<char, 8>, 128> text{};
};

HighTable make_table(const char* codeset) {
  HighTable t;
  const bool utf8 = std::strcmp(codeset, "UTF-8") == 0;
  std::string target = std::string(codeset) + "//TRANSLIT";
  // The descriptor -1 stands for no converter: UTF-8 needs none, and when iconv_open fails every
  // high byte keeps its '?'.
  iconv_t cd = utf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open(target.c_str(), "UTF-8");
  for (int b = 128; b < 256; ++b) {
    const std::string u = cp437_to_utf8(std::string(1, static_cast<char>(b)));
    std::array<char, 8>& out = t.text[static_cast<std::size_t>(b - 128)];
    if (utf8) {
      std::memcpy(out.data(), u.c_str(), u.size() + 1);
      continue;
    }
    out[0] = '?';
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    char in[8];
    std::memcpy(in, u.c_str(), u.size() + 1);
    char* ip = in;
    std::size_t il = u.size();
    char buf[8];
    char* op = buf;
    // One byte is held back for the terminator, so a converted character has at most 7 bytes.
    std::size_t ol = sizeof buf - 1;
    // Returns the converter to its initial state, so that a failed character cannot disturb the
    // next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0 && op > buf) {
      *op = '\0';
      std::memcpy(out.data(), buf, static_cast<std::size_t>(op - buf) + 1);
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return t;
}

// The character set the user's locale names, whatever the program set since
// (the screen takes a UTF-8 character type for its glyphs).
std::string locale_codeset() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  // Without a usable locale the set is plain ASCII, under the name the C library gives it.
  if (!l) return "ANSI_X3.4-1968";
  std::string cs = nl_langinfo_l(CODESET, l);
  freelocale(l);
  return cs;
}

// Made before main, so that the raw writer of the signal handlers has it.
const HighTable locale_table = make_table(locale_codeset().c_str());

std::string translate(std::string_view text, const HighTable& t) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out += c;
    else out += t.text[b - 128].data();
  }
  return out;
}

void write_all(const char* text, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, left);
    // An error drops the rest of the text; a short write goes on from where it stopped.
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string console_text(std::string_view text) { return translate(text, locale_table); }

std::string console_text(std::string_view text, const char* codeset) {
  // Builds a whole table on each call, unlike the locale's version, which reuses the one made at
  // start-up.
  return translate(text, make_table(codeset));
}

void console_write(const char* text) {
  console_put(text);
  std::fflush(stdout);
}

void console_put(const char* text) {
  screen_suspend();
  std::fputs(console_text(text).c_str(), stdout);
}

void console_write_error(const char* text) {
  screen_suspend();
  // Sends buffered standard output first, so that the two streams keep their order on a shared
  // terminal.
  std::fflush(stdout);
  std::fputs(console_text(text).c_str(), stderr);
}

void console_clear() { screen_suspend(); }

void console_goto(int, int) { screen_suspend(); }

void console_write_direct(const char* text) {
  screen_suspend();
  std::fflush(stdout);
  const std::string out = console_text(text);
  write_all(out.data(), out.size());
}

void console_write_raw(const char* text) {
  while (*text) {
    // ASCII goes out in one piece up to the next high byte: "ab\x82" writes "ab", then table entry
    // 2 (0x82 - 128).
    std::size_t run = 0;
    while (text[run] && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    write_all(text, run);
    text += run;
    if (!*text) break;
    const char* t = locale_table.text[static_cast<unsigned char>(*text) - 128].data();
    write_all(t, std::strlen(t));
    ++text;
  }
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace plat
