// STAND-INS: see terminal_standins.h.
#include "mailer/line/terminal_standins.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "mailer/control/config.h"
#include "mailer/control/fatal.h"
#include "mailer/control/globals.h"
#include "mailer/control/log.h"
#include "mailer/control/startup.h"
#include "mailer/line/com.h"
#include "mailer/line/line_state.h"
#include "mailer/line/modem.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "mailer/outbound/address.h"
#include "mailer/outbound/node_record.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace standin {
namespace {

// Moves files with classZmodem, dials through the modem and reads small control files line by
// line. Sending keeps its state in one shared batch between calls: the files come first, then an
// empty path, then '@' to reset it. Dialling collects the modem's bytes into a line and compares
// it with the configured replies, leaving rate, text and start time in globals. The number look-up
// fills node_record, which the dialling window then reads.
constexpr std::int16_t kDialSeconds = 180;
constexpr std::int16_t kHalfSecond = 5;  // tenths
constexpr std::size_t kLineSize = 500;

std::string fileinfo_path() {
  // No separator is inserted, so packets_dir has to end with its own.
  return std::string(cfg.packets_dir) + "FILEINFO." + task_ext[EXT_NOW];
}

plat::FilePtr open_fileinfo() {
  std::string path = fileinfo_path();
  // Opened for appending, so entries already in the list are kept.
  plat::FilePtr f(plat::fopen_ci(path, "a"));
  if (!f) {
    char text[256];
    std::snprintf(text, sizeof text, GetResource("UNABLETOOPEN"), path.c_str(),
                  std::strerror(errno));
    fatal_error(text, 63);
  }
  return f;
}

// The sending side's batch.
struct SendBatch {
  // Lives from the first file to the empty path that ends sending, so all files in between share
  // one sender.
  std::unique_ptr<classZmodem> sender;
  bool first = true;
  // Stays set after the sending half has ended, until '@' clears it.
  bool sent = false;
  plat::FilePtr fileinfo;
};
SendBatch batch;

bool has(const std::string& line, const char* what) {
  // An empty reply must be ruled out first, because find would report it in every line and an
  // unset modem message would match at once.
  return what[0] && line.find(what) != std::string::npos;
}

// The number after the connect reply, 300 when none.
std::uint32_t rate_after(const std::string& line, const char* reply) {
  // The reply has to be in the line, which the caller checks with has; the position is used
  // without a test.
  std::size_t at = line.find(reply);
  const char* p = line.c_str() + at + std::strlen(reply);
  while (*p == ' ') ++p;
  // With the reply "CONNECT", "CONNECT 14400" gives 14400, while a bare "CONNECT" gives 0 here and
  // so 300.
  long rate = std::atol(p);
  return rate > 0 ? static_cast<std::uint32_t>(rate) : 300;
}

}  // namespace

int receive_files(char protocol) {
  // The value handed back is passed to w_active again at the end, so the setting lasts only for
  // the transfer.
  int painting = ventana::w_active(1);
  plat::FilePtr list = open_fileinfo();
  int result = 0;
  if (protocol == 'Z') {
    classZmodem z(1);
    result = z.Receive(nullptr, list.get());
    // Counted whatever the result, so a batch that failed halfway still adds what came in.
    remote.bytes_received += static_cast<std::uint32_t>(z.bytes_received());
  } else {
    log_line("Fatal: Error allocating buffers", '?');
  }
  list.reset();
  ventana::w_active(painting);
  return result;
}

int send_file(const char* path, char protocol) {
  // Comes before the letter is looked at, so any call, even '@', opens the list if it is not open
  // yet.
  if (!batch.fileinfo) batch.fileinfo = open_fileinfo();
  if (protocol == '@') {
    batch.first = true;
    batch.sent = false;
    batch.sender.reset();
    batch.fileinfo.reset();
    return 0;
  }
  if (protocol != 'Z') {
    log_line("Fatal: Error allocating buffers", '?');
    return 1;
  }
  if (!batch.sender) batch.sender = std::make_unique<classZmodem>(0);
  int result;
  if (path && *path) {
    // The flag is true for the first file of a batch only; it is cleared even if that file fails.
    result = batch.sender->Send(path, batch.first, 0);
    batch.first = false;
    batch.sent = true;
    // Unlike receiving, only a file that went through is counted.
    if (result == 0) remote.bytes_sent += static_cast<std::uint32_t>(batch.sender->bytes_last_sent());
  } else {
    // The closing call tells the sender whether it is also the first one: 0 after at least one
    // file, 1 when none was offered.
    result = batch.sender->Send("", batch.sent ? 0 : 1, 1);
    batch.first = true;
    batch.sender.reset();
  }
  return result;
}

int dial_number(const char* dial, int mode) {
  const _ModemBlock& modem = modem_block;
  // Cleared before dialling, so a failed call does not leave the rate of an earlier one.
  connect_rate = 0;
  kept_modem_value = 0;
  modem_send_string(modem.dial_prefix);
  qz_delay(modem.command_pause);
  m_puts(dial);
  qz_delay(modem.command_pause);
  modem_send_string(modem.dial_suffix);

  unsigned long shown_rate = modem.max_rate;
  // The lower of the two rates is shown: a modem maximum of 57600 and a node speed of 9600 give
  // 9600. A node speed of 0 counts as unknown and leaves the maximum.
  if (node_record.speed && node_record.speed < shown_rate) shown_rate = node_record.speed;
  char title[80];
  std::snprintf(title, sizeof title, "%s, %lu BPS", GetResource("DIALING"), shown_rate);
  std::string second = node_record.system_name;
  if (mode == 0) second += std::string(", ") + node_record.location + " (" + node_record.address + ")";
  std::replace(second.begin(), second.end(), '_', ' ');
  // The longer of the two texts plus 17 columns, at most 70.
  int width = std::min<int>(70, static_cast<int>(std::max(std::strlen(dial), second.size())) + 17);
  ventana box(width, 2, title, nullptr, colour_table[CLR_DIALOG]);
  box.w_putsxy(1, 0, dial);
  box.w_putsxy(1, 1, second.c_str());
  box.w_showw((ventana::w_getmaxcol() - width) / 2, 10);

  std::string line;
  bool echo = false;
  std::int32_t deadline = timer_set(kDialSeconds);
  while (!timer_expired(deadline)) {
    // The short wait lets the loop look at the keyboard and the deadline even while the modem is
    // silent.
    int c = m_getchar(kHalfSecond);
    if (plat::key_waiting()) {
      std::uint16_t key = plat::key_read();
      if (key == 13 || key == 27) return 0;
    }
    if (c == '\r' || c == '\n') {
      // This line end closes the modem's echo of the dial command, so its text is not searched for
      // the connect reply.
      if (echo) {
        echo = false;
        line.clear();
      } else if (has(line, modem.connect)) {
        connect_rate = rate_after(line, modem.connect);
        std::string text = line.substr(line.find(modem.connect));
        std::snprintf(connect_text, sizeof connect_text, "%s", text.c_str());
        log_line(connect_text, '=');
        session_start = plat::clock().epoch();
        // Applied after logging, so the log has the modem's own text while connect_rate never
        // exceeds the configured maximum.
        if (connect_rate > modem.max_rate) connect_rate = modem.max_rate;
        return 5;
      } else {
        line.clear();
      }
    } else if (c >= 0 && c != 0xFF) {
      // Bounds the memory when a stream without line ends arrives; the text so far is dropped.
      if (line.size() >= kLineSize) line.clear();
      line += static_cast<char>(c);
    }
    struct Reply {
      const char* text;
      int result;
    };
    // Tested after each byte, so a failure is reported as soon as its last letter is in, without
    // waiting for the line end.
    for (Reply r : {Reply{modem.no_carrier, 1}, Reply{modem.no_dial, 2}, Reply{modem.busy, 3},
                    Reply{modem.no_answer, 4}}) {
      if (has(line, r.text)) {
        mensaje_modem(r.text);
        log_line(r.text, '=');
        return r.result;
      }
    }
    if (has(line, modem.dial_prefix)) {
      echo = true;
      line.clear();
    }
  }
  // A timeout gives the same 0 as Enter or Esc, so terminal_dial hangs up and does not dial again.
  return 0;
}

int browse_by_address(const char*) { return -1; }
int search_by_sysop(char*) { return 0; }

int phone_lookup(const char* address, char* dial, int) {
  if (dial) dial[0] = 0;
  // Emptied first, so a failed look-up leaves a blank record and not the previous node's data.
  node_record = _NodeRecord{};
  plat::FilePtr f(plat::fopen_ci(std::string(cfg.main_path) + "QZNC.CTL", "r"));
  if (!f) return 0;
  std::string wanted = addr_normalize(address);
  char line[256];
  while (std::fgets(line, sizeof line, f.get())) {
    // Cutting at the semicolon before splitting makes a pure comment line yield no words at all.
    if (char* semi = std::strchr(line, ';')) *semi = 0;
    char* save = nullptr;
    const char* word = strtok_r(line, " \t\r\n", &save);
    if (!word || strcasecmp(word, "Phone") != 0) continue;
    const char* addr = strtok_r(nullptr, " \t\r\n", &save);
    const char* number = strtok_r(nullptr, " \t\r\n", &save);
    // Both addresses are normalised before comparing, so different spellings that normalise alike
    // still match. Lines short of a word are skipped.
    if (!addr || !number || wanted != addr_normalize(addr)) continue;
    std::snprintf(node_record.address, sizeof node_record.address, "%s", address);
    std::snprintf(node_record.system_name, sizeof node_record.system_name, "%s", address);
    std::snprintf(node_record.phone, sizeof node_record.phone, "%s", number);
    node_record.speed = modem_block.max_rate;
    // The limit is fixed here, so the caller's buffer must hold 128 characters.
    if (dial) std::snprintf(dial, 128, "%s", number);
    return 1;
  }
  return 0;
}

bool alias_find(const char* path, const char* key, std::string& value) {
  plat::FilePtr f(plat::fopen_ci(path, "r"));
  if (!f) return false;
  char line[256];
  while (std::fgets(line, sizeof line, f.get())) {
    if (char* semi = std::strchr(line, ';')) *semi = 0;
    char* save = nullptr;
    const char* k = strtok_r(line, " \t\r\n", &save);
    if (!k || strcasecmp(k, key) != 0) continue;
    const char* v = strtok_r(nullptr, " \t\r\n", &save);
    // A key without a value still counts as found and gives an empty text; value is left alone
    // when nothing matches.
    value = v ? v : "";
    return true;
  }
  return false;
}

bool select_files(const char* mask, long, std::vector<std::string>& paths) {
  paths.clear();
  for (const plat::DirEntry& e : plat::find_files(mask)) paths.push_back(e.path);
  return !paths.empty();
}

void show_not_found(const char* text) {
  char message[128];
  std::snprintf(message, sizeof message, GetResource("REQDIRNOTFOUND"), text);
  int width = static_cast<int>(std::strlen(message)) + 10;
  ventana box(width, 5, nullptr, nullptr, colour_table[CLR_MESSAGE_BOX]);
  const char* press = GetResource("PRESSKEYCONT");
  // A message of 30 characters makes the box 40 wide and starts at column 5.
  box.w_putsxy(std::max(0, (width - static_cast<int>(std::strlen(message))) / 2), 1, message);
  box.w_putsxy(std::max(0, (width - static_cast<int>(std::strlen(press))) / 2), 3, press);
  box.w_showw((ventana::w_getmaxcol() - width) / 2, 9);
  box.w_readkey(0);
}

}  // namespace standin
