// Modem commands: the command-string sender, command and reply, initialisation.
#include "mailer/line/modem.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/schedule.h"
#include "mailer/core/fatal.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

constexpr std::uint32_t kStartPauseMs = 50;
constexpr std::uint32_t kTildeMs = 1000;      // '~', and after '.'
constexpr std::size_t kFileNameMax = 260;
constexpr std::size_t kFileBlock = 2000;
constexpr std::size_t kFileBuffer = 2100;
constexpr std::int16_t kTryDeadlineS = 4;
constexpr int kTries = 3;
constexpr std::size_t kLineKeep = 419;        // longer lines are emptied before an append
constexpr long kAppendLimit = 600;            // beyond it every append empties the line first

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The modem line buffer is allocated at start; running without it is a
// programming error.
void require_modem_line() {
  if (modem_line) return;
  plat::console_write("Assertion failed: modem_line, file modem.cpp\nAbnormal program termination\n");
  std::exit(3);
}

// A reply text found in the line; an empty reply text is never looked for,
// since it would be found in every line.
bool holds(const char* line, const char* reply) {
  return reply[0] && std::strstr(line, reply) != nullptr;
}

void (*init_keyboard)() = nullptr;

}  // namespace

void modem_send_string(const char* s) {
  if (!s) return;
  qz_delay(kStartPauseMs);
  for (std::size_t i = 0; s[i]; ++i) {
    char c = s[i];
    switch (c) {
      case '.':
        m_putchar('\r');
        qz_delay(kTildeMs);
        break;
      case '|':
        m_putchar('\r');
        break;
      case '~':
        qz_delay(kTildeMs);
        break;
      case '{': {
        char next = s[i + 1];
        if (next == '}') {
          m_clearbuffer_in();
          ++i;
        } else if (next == '{' || next == '.' || next == '|') {
          m_putchar(static_cast<unsigned char>(next));
          ++i;
        } else if (std::isalpha(static_cast<unsigned char>(next))) {
          const char* close = std::strchr(s + i + 1, '}');
          // Without its closing brace the brace is dropped like any other.
          if (close) {
            std::size_t len = static_cast<std::size_t>(close - (s + i + 1));
            std::string name(s + i + 1, std::min(len, kFileNameMax));
            modem_send_file(name.c_str());
            i = static_cast<std::size_t>(close - s);
          }
        }
        break;
      }
      default:
        m_putchar(static_cast<unsigned char>(c));
        break;
    }
  }
}

void modem_send_file(const char* name) {
  if (!name || !*name) return;
  std::string path = name;
  if (!std::strpbrk(name, ":\\/")) path = std::string(cfg.main_path) + name;
  m_xon_enable();
  m_cts_enable();
  std::unique_ptr<FILE, FileCloser> f(plat::fopen_ci(path, "rb"));
  if (!f) return;
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kFileBuffer]);
  if (!buf) fatal_error(GetResource("OUTOFMEMORY"), 63);
  const std::uint32_t line_pause = 10u * modem_block.command_pause;
  int last = 0;
  std::size_t n;
  while ((n = std::fread(buf.get(), 1, kFileBlock, f.get())) > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      int b = buf[i];
      if (b == '\r' || b == '\n') qz_delay(line_pause);
      m_putchar(static_cast<unsigned short>(b));
      last = b;
    }
  }
  if (last != '\r' && last != '\n') m_putchar('\r');
}

int modem_command(const char* command) {
  if (cfg.modem_present == 0 || !command || !*command) return 1;
  require_modem_line();
  // The reply is looked at before each wait: the wait after its last byte keeps
  // its old length instead of a tenth of a second without news.
  FastTurn fast;
  std::size_t len = 0;
  modem_line[0] = 0;
  long appended = 0;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    std::int32_t deadline = timer_set(kTryDeadlineS);
    modem_send_string(command);
    qz_delay(modem_block.command_pause);
    const char* reply = nullptr;
    bool answered = false;  // OK or the ring text
    bool timed_out = false;
    for (;;) {
      idle_hook();
      int c = m_getchar(1);
      // What has been collected is looked at before the byte just read joins it.
      if (holds(modem_line, modem_block.ok)) {
        reply = modem_block.ok;
        answered = true;
      } else if (holds(modem_line, modem_block.error)) {
        reply = modem_block.error;
      } else if (holds(modem_line, modem_block.ring)) {
        reply = modem_block.ring;
        answered = true;
      }
      if (reply) {
        mensaje_modem(reply);
        break;
      }
      if (c == '\r' || c == '\n') {
        len = 0;
      } else if (c < 0 || c == 0xFF) {
        len = 0;
        if (timer_expired(deadline)) {
          timed_out = true;
          modem_line[0] = 0;
          break;
        }
      } else if (c != 0) {
        if (len > kLineKeep || appended > kAppendLimit) len = 0;
        modem_line[len++] = static_cast<char>(c);
        ++appended;
      }
      modem_line[len] = 0;
    }
    if (answered) return 1;
    if (attempt == kTries) return 0;
    // An answer before the deadline (ERROR) shows that a modem is there.
    if (!timed_out) return 1;
  }
  return 0;
}

void set_init_keyboard(void (*handler)()) { init_keyboard = handler; }

int init_modem() {
  dtr_flash();
  dtr_on();
  char event_init[sizeof(_EventRecord::modem_init) + 1];
  std::snprintf(event_init, sizeof event_init, "%.*s",
                static_cast<int>(sizeof(_EventRecord::modem_init)),
                event_table[current_event()].modem_init);
  if (cfg.modem_present == 0) return 1;
  m_clearbuffer_in();
  m_clearbuffer_out();
  m_xon_disable();
  m_xon_enable();
  if (modem_block.probe[0]) modem_command(modem_block.probe);
  dtr_on();
  const char* strings[] = {modem_block.init[0], modem_block.init[1], modem_block.init[2],
                           event_init};
  int answered = 0;
  for (const char* s : strings) {
    if (!s[0]) continue;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      if (init_keyboard) init_keyboard();
      if (modem_command(s)) {
        answered = 1;
        break;
      }
      log_line(GetResource("INITMODEM"), ' ');
    }
  }
  return answered;
}
