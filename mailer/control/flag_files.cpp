/*
 * Steers this line by files that come and go in the flag directory. The regular check refreshes
 * the lamps, then handles changed configuration, exit, no-user, rescan and sleep flags in that
 * order, and its result tells the caller whether to start its outer part again. A sleep gives up
 * the port, the node index and the log, waits for the flag file to go, then takes them back under
 * freshly read configuration. Two bit masks remember between checks which events a no-user flag
 * changed. The last function works the other way round and leaves rescan files for the other
 * lines.
 */
#include "mailer/control/flag_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/control/eventos.h"
#include "mailer/core/exception.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "mailer/control/screen_saver.h"
#include "mailer/control/startup.h"
#include "mailer/control/title_line.h"
#include "mailer/line/com.h"
#include "mailer/line/modem.h"
#include "mailer/outbound/getphone.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kSleepTextLongest = 75;
constexpr int kIdleStepsPerSecond = 5;
constexpr std::uint32_t kSecondMs = 1000;
constexpr std::size_t kTotalTaskLongest = 256;

// The events whose human-callers word each no-user flag changed (bit i for
// event 'A' + i): those get their word back when the flag goes, whatever event
// is current then.
std::uint32_t nouser_line_events = 0;
std::uint32_t nouser_now_events = 0;

// The directory and the name are joined without a separator, so flag_dir must end in one. A format
// with a single %s ignores the extension.
std::string flag_name(const char* format, const char* ext = nullptr) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, cfg.flag_dir, ext ? ext : "");
  return buf;
}

const char* line_ext() { return task_ext[EXT_NOW]; }

// A file counts when a search for the pattern finds an ordinary file.
bool flag_exists(const std::string& pattern) {
  for (const plat::DirEntry& e : plat::find_files(pattern))
    if (!e.is_dir) return true;
  return false;
}

// A file that cannot be deleted is logged and the loop goes on to the next match; directories are
// passed over.
void delete_matches(const std::string& pattern) {
  for (const plat::DirEntry& e : plat::find_files(pattern)) {
    if (e.is_dir || plat::unlink_ci(e.path) == 0) continue;
    char buf[256];
    std::snprintf(buf, sizeof buf, "Error deleting %s: %s", e.path.c_str(), std::strerror(errno));
    log_line(buf, '?');
  }
}

[[noreturn]] void exit_flag(const std::string& pattern, int errorlevel) {
  char buf[160];
  std::snprintf(buf, sizeof buf, GetResource("EXITFLAG"), errorlevel);
  log_line(buf, '-');
  // The flag goes before the program does; left in place, it would end the next run at its first
  // check.
  delete_matches(pattern);
  remove_exception_handler();
  quit(errorlevel);
}

// While the file exists, human callers are refused, unless the event refuses
// them already or takes only VIP callers.
void no_user_flag(const std::string& pattern, std::uint32_t& changed) {
  if (flag_exists(pattern)) {
    const int index = current_event();
    std::uint16_t& humans = event_table[index].humans;
    if (humans == 1) {
      humans = 0;
      // Bit and word change together: event 'C' has index 2, so it sets bit 4. A word that was not
      // 1 leaves no bit and is therefore not restored later.
      changed |= 1u << index;
    }
    return;
  }
  // Each flag restores just its own events. If the line flag goes while the NOW flag stays, the
  // word returns to 1 here, and the NOW call that follows sets it to 0 again under its own mask.
  for (int i = 0; i < kEventCount && changed; ++i) {
    if (!(changed & (1u << i))) continue;
    // A word set anew meanwhile (the table read again) is left as it is.
    if (event_table[i].humans == 0) event_table[i].humans = 1;
    changed &= ~(1u << i);
  }
}

bool rescan_flag(const std::string& pattern) {
  if (!flag_exists(pattern)) return false;
  log_line(GetResource("RESCAN"), '-');
  delete_matches(pattern);
  return true;
}

std::string node_index_path() { return std::string(cfg.nodelist_dir) + "Tsron.Ndx"; }

}  // namespace

int check_flag_files() {
  load_daily_stats();
  if (!cfg.flag_dir[0]) std::memcpy(cfg.flag_dir, cfg.main_path, sizeof cfg.flag_dir);

  plat::unlink_ci(flag_name("%sQZINSESS.%s", line_ext()));

  if (flag_exists(flag_name("%sQZFAX.%s", line_ext())) || flag_exists(flag_name("%sQZFAX.Now")))
    lamp_fax_alert();
  else
    lamp_fax_off();
  plat::FileInfo nodial;
  // Unlike the other flags, this one must have content: an empty NODIAL.QZ leaves the lamp off.
  if (plat::file_info(flag_name("%sNODIAL.QZ"), nodial) && !nodial.is_dir && nodial.size != 0)
    lamp_nodial_on();
  else
    lamp_nodial_off();

  // Changed configuration comes first; the flags below then wait for the next check.
  if (watch_config_files()) {
    title_line();
    return 1;
  }
  if (!cfg.flag_dir[0]) return 0;

  std::string exit_line = flag_name("%s?ZEXIT.%s", line_ext());
  // The line's own exit flag wins over the general one: with both present the errorlevel is 10,
  // not 11, and the general file stays.
  if (flag_exists(exit_line)) exit_flag(exit_line, 10);
  no_user_flag(flag_name("%s?ZNOUSER.%s", line_ext()), nouser_line_events);
  no_user_flag(flag_name("%s?ZNOUSER.NOW"), nouser_now_events);
  std::string exit_now = flag_name("%s?ZEXIT.Now");
  if (flag_exists(exit_now)) exit_flag(exit_now, 11);
  if (rescan_flag(flag_name("%s?ZRESCAN.%s", line_ext()))) return 1;
  if (rescan_flag(flag_name("%s?ZRESCAN.Now"))) return 1;

  // One sleep at most per check, the general flag first. The sleep flag is not deleted here, since
  // its removal by someone else is what ends the sleep.
  for (const std::string& sleep : {flag_name("%sQZSLEEP.NOW"), flag_name("%sQZSLEEP.%s", line_ext())}) {
    if (flag_exists(sleep)) {
      sleep_while_flag(sleep.c_str());
      return 1;
    }
  }
  return 0;
}

void sleep_while_flag(const char* flag_path) {
  char text[256];
  std::snprintf(text, sizeof text, GetResource("SLEEPING"), flag_path);
  // The cut keeps the box on an 80-column screen: 75 characters give a width of 78 and column 1,
  // while 40 give 43 and column 18.
  text[kSleepTextLongest] = 0;
  const int width = static_cast<int>(std::strlen(text)) + 3;
  ventana box(width, 1, GetResource("SLEEP_TITLE"), nullptr, colour_table[CLR_MESSAGE_BOX], 1);
  box.w_putsc(text);
  box.w_showw((80 - width) / 2, 10);
  saver_activity();

  // With a carrier present the modem is left alone, so a call in progress is not dropped.
  if (!m_dcd()) {
    if (modem_block.offline[0]) modem_command(modem_block.offline);
    else dtr_off();
  }
  free_phone_tables();
  deinit_drv();
  if (node_index) idx_close_tree(node_index);
  log_close();

  // The name is fixed before the configuration is read again, so the same file is deleted at the
  // end even if flag_dir has changed. The file appears only after the port has been released.
  const std::string slept = flag_name("%sQZSLEPT.%s", line_ext());
  {
    plat::FilePtr f(plat::fopen_ci(slept, "wb"));
    if (!f) {
      int err = errno;
      char buf[256];
      std::snprintf(buf, sizeof buf, "Error %d creating %s:%s", err, slept.c_str(), std::strerror(err));
      log_line(buf, '?');
    }
  }

  // The keyboard waits: the line belongs to the other program meanwhile. Its
  // steps keep their length: the end of the flag file posts no news.
  FastTurn fast;
  while (plat::file_exists(flag_path)) {
    // The delay makes each round last at least a second, so the end of the flag is noticed with
    // about that much lag.
    for (int i = 0; i < kIdleStepsPerSecond; ++i) idle_hook();
    qz_delay(kSecondMs);
  }

  box.w_hidew();
  // This must come before the port is opened, because the rate and the port number are taken from
  // the new values.
  read_config();
  init_com(static_cast<long>(modem_block.max_rate), static_cast<short>(modem_block.port));
  if (node_index && !idx_open_tree(node_index_path().c_str(), node_index, 1))
    log_line(GetResource("NONODELISTIDX"), '?');
  // The current event may have changed during the sleep, so its delay is looked up again.
  modem_block.call_delay = event_table[current_event()].call_delay;
  dtr_on();
  if (modem_block.hangup[0]) modem_command(modem_block.hangup);

  if (plat::unlink_ci(slept) != 0) {
    int err = errno;
    char buf[256];
    std::snprintf(buf, sizeof buf, "Error %d deleting %s:%s", err, slept.c_str(), std::strerror(err));
    log_line(buf, '?');
  }
}

void signal_rescan_lines() {
  const char* total = std::getenv("TOTALTASK");
  const char* task = std::getenv("TASK");
  if (task && !total) log_line("Warning: No TOTALTASK", '?');
  // A single line sets neither variable and ends here without a word in the log.
  if (!total || !total[0] || !task || !task[0]) return;
  std::string words(total, strnlen(total, kTotalTaskLongest));
  std::size_t pos = 0;
  while (pos < words.size()) {
    std::size_t start = words.find_first_not_of(" ,", pos);
    if (start == std::string::npos) break;
    std::size_t end = words.find_first_of(" ,", start);
    if (end == std::string::npos) end = words.size();
    std::string word = words.substr(start, end - start);
    pos = end;
    // Words are compared as text, so TASK must be spelt as in TOTALTASK. With "1,2 3" and TASK
    // "2", the files QZRESCAN.001 and QZRESCAN.003 are made; opening and closing them is enough.
    if (word == task) continue;
    char name[256];
    std::snprintf(name, sizeof name, "%sQZRESCAN.%03d", cfg.flag_dir, std::atoi(word.c_str()));
    plat::FilePtr f(plat::fopen_ci(name, "wb"));
  }
}
