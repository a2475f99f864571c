/*
 * Takes the program from the command line to the main loop. qz_main loads the language texts,
 * allocates the global buffers and reads the options; init_system then reads the configuration,
 * opens the log, checks the directories, builds the screen and starts the port. The order matters,
 * as each stage uses what the earlier ones set up: messages need the texts, the log and the
 * directories need the configuration, and the title row needs its window. Terminal mode branches
 * off after init_system and ends in quit, while a normal run goes on to main_cycle.
 */
#include "mailer/control/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "mailer/control/call_step.h"
#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/core/day_clock.h"
#include "mailer/core/exception.h"
#include "mailer/control/eventos.h"
#include "mailer/core/fatal.h"
#include "mailer/control/flag_files.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/main_cycle.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "layouts/scramble.h"
#include "mailer/control/title_line.h"
#include "mailer/control/up_calls_install.h"
#include "mailer/line/com.h"
#include "mailer/line/modem.h"
#include "mailer/line/terminal.h"
#include "mailer/outbound/sent_journal.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "support/task_macro.h"

namespace {

constexpr int kBuildNumber = 556;

enum OptionId {
  OPT_HELP, OPT_VERSION, OPT_NORMALEMSI, OPT_WAITCHAT, OPT_RDEBUG, OPT_NOHYDRA,
  OPT_EMSIDEBUG, OPT_SPECIALMODEM, OPT_COMPLETELOOKUP, OPT_MAXLEN, OPT_FORCEINT28,
  OPT_NOUNPACK, OPT_LOGFRAMES, OPT_TERM, OPT_D,
};

struct OptionName {
  const char* name;
  OptionId id;
};

// Compared without regard to case and without the argument's first character, so "-term" and
// "/TERM" both match "Term".
const OptionName option_names[] = {
    {"?", OPT_HELP},
    {"Version", OPT_VERSION},
    {"normalemsi", OPT_NORMALEMSI},
    {"WaitChat", OPT_WAITCHAT},
    {"rdebug", OPT_RDEBUG},
    {"NoHydra", OPT_NOHYDRA},
    {"Emsidebug", OPT_EMSIDEBUG},
    {"SpecialModem", OPT_SPECIALMODEM},
    {"completelookup", OPT_COMPLETELOOKUP},
    {"maxlen", OPT_MAXLEN},
    {"ForceInt28", OPT_FORCEINT28},
    {"Nounpack", OPT_NOUNPACK},
    {"LogFrames", OPT_LOGFRAMES},
    {"Term", OPT_TERM},
    {"d", OPT_D},
};

void print_help() {
  plat::console_write(GetResource("COMMANDLINEHELP"));
  plat::console_write(GetResource("COMMANDLINE2"));
  plat::console_write(GetResource("COMMANDLINE3"));
  plat::console_write(GetResource("COMMANDLINE4"));
  plat::console_write(GetResource("COMMANDLINE5"));
}

void print_version() {
  char buf[128];
  std::snprintf(buf, sizeof buf, "Tessaron 1.04 V %s %s (%d)\n", __DATE__, __TIME__,
                kBuildNumber);
  plat::console_write(buf);
}

}  // namespace

// Arguments that match nothing are passed over. An option that returns leaves the rest unread: in
// "-Term -rdebug" the second one has no effect.
OptionAction read_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An empty argument has no second character, so arg + 1 below would point past its end.
    if (!arg[0]) continue;
    // The long spellings are tested before the table, where "--version" would be compared as
    // "-version" and match nothing.
    if (std::strcmp(arg, "--help") == 0) return OptionAction::long_help;
    if (std::strcmp(arg, "--version") == 0) return OptionAction::long_version;
    for (const OptionName& o : option_names) {
      if (strcasecmp(arg + 1, o.name) != 0) continue;
      switch (o.id) {
        case OPT_HELP: return OptionAction::help;
        case OPT_VERSION: return OptionAction::version;
        case OPT_TERM: return OptionAction::terminal;
        case OPT_NORMALEMSI: options.normal_emsi = true; break;
        case OPT_WAITCHAT: options.wait_chat = true; break;
        case OPT_RDEBUG: options.route_debug = true; break;
        case OPT_EMSIDEBUG: options.emsi_debug = true; break;
        case OPT_COMPLETELOOKUP: options.complete_lookup = true; break;
        case OPT_NOUNPACK: options.no_unpack = true; break;
        case OPT_LOGFRAMES: options.log_frames = true; break;
        // The number is read from the next argument, which is still looked at
        // as an option of its own.
        case OPT_SPECIALMODEM:
          // "-SpecialModem 3" gives 3 and a last argument without a number gives 1. Followed by
          // another option, as in "-SpecialModem -rdebug", it gives 0, because atoi finds no
          // digits.
          options.special_modem = (i + 1 < argc) ? std::atoi(argv[i + 1]) : 1;
          break;
        case OPT_MAXLEN:
          if (i + 1 < argc) options.max_block = std::atol(argv[i + 1]);
          break;
        // Accepted without effect, so command lines that carry them still work.
        case OPT_NOHYDRA: case OPT_FORCEINT28: case OPT_D: break;
      }
      // Leaves the table search only; the outer loop goes on with the next argument.
      break;
    }
  }
  return OptionAction::run;
}

void expand_task_macro(char* path) {
  char* at = std::strstr(path, "$TASK$");
  if (!at) return;
  char num[16] = "";
  if (task_number > 0) std::snprintf(num, sizeof num, "%d", task_number);
  std::string rest(at + 6);
  std::strcpy(at, num);
  std::strcat(at, rest.c_str());
}

void expand_task_macro(char* path, std::size_t size) {
  expand_task_token(path, size, task_number);
}

int print_banner() {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s 1.04; %s\nCompilation date: %s\n", product_title,
                GetResource("BANNERNOTICE"), __DATE__);
  plat::console_write(buf);
  return 1;
}

void init_system() {
  pipe_open();
  pipe_send("Creada instancia");

  set_line_number(std::getenv("TASK"));

  // Without TZ the system's own zone already holds; forcing GMT0 would run the
  // schedule in UTC.
  plat::apply_time_zone();

  // The cases have no break and rely on fatal_error not returning; other results carry on with the
  // start-up.
  switch (read_config()) {
    case -1: fatal_error(config_missing_text().c_str(), 63);
    case -2: fatal_error(GetResource("BADCFGF"), 63);
  }
  // Changes from now on are seen by the change watch.
  watch_config_files();
  // An empty flag directory falls back to the main path. The copy takes the size of the target, so
  // main_path must be at least as large a field.
  if (!cfg.flag_dir[0]) std::memcpy(cfg.flag_dir, cfg.main_path, sizeof cfg.flag_dir);
  if (cfg.rings < 1) cfg.rings = 1;

  // Must be set before print_banner and title_line, which both print it.
  std::snprintf(product_title, sizeof product_title, "%s%s%s", "Tessaron", "/2", "+");
  print_banner();
  open_log();

  // A directory that cannot be reached ends the program with 33 before the journal, the screen or
  // the port is touched. The secure inbound directory is checked only when configured; left empty,
  // it takes over the inbound one further down, which has been checked here.
  check_directory(cfg.netmail_dir);
  check_directory(cfg.inbound_dir);
  if (cfg.secure_inbound_dir[0]) check_directory(cfg.secure_inbound_dir);
  check_directory(cfg.packets_dir);
  check_directory(cfg.main_path);
  check_directory(cfg.nodelist_dir);
  // Packets a kill left: booked when the remote had confirmed them, else removed.
  journal_recover();
  start_daily_stats();

  build_main_screen();
  screen_ready = true;

  if (!init_com(static_cast<long>(modem_block.max_rate), static_cast<short>(modem_block.port)))
    fatal_error(GetResource("COMMERROR"), 33);
  dtr_off();
  m_xon_enable();

  if (!cfg.secure_inbound_dir[0])
    std::memcpy(cfg.secure_inbound_dir, cfg.inbound_dir, sizeof cfg.secure_inbound_dir);
  title_line();

  // A missing index shows up later as failed look-ups.
  if (node_index) idx_open_tree((std::string(cfg.nodelist_dir) + "Tsron.Ndx").c_str(), node_index, 1);

  if (task_number == 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, GetResource("BADTASKSINTAX"), std::getenv("TASK"));
    log_line(buf, '?');
  }

  // Only without a carrier is DTR raised and the modem hung up, so a call already on the line at
  // start-up is not cut off.
  if (!m_dcd()) {
    dtr_on();
    if (modem_block.hangup[0]) modem_command(modem_block.hangup);
  }

  // Changes the field in place, so cfg.keylock_password holds the converted text from here on. The
  // copy is what the keyboard lock works with: unlock_keyboard compares the typed text with it and
  // empties it to unlock. The precision in the format bounds the read if the field has no
  // terminator.
  scramble_string(cfg.keylock_password);
  if (cfg.keylock_password[0])
    std::snprintf(keylock_password_copy, sizeof keylock_password_copy, "%.*s",
                  static_cast<int>(sizeof cfg.keylock_password), cfg.keylock_password);
}

void check_directory(const char* path) {
  plat::FileInfo fi;
  // The path must end in a slash: "/mail/in/" is looked up as "/mail/in/.", which exists only if
  // the directory does.
  if (plat::file_info(std::string(path) + ".", fi) && fi.is_dir) return;
  char buf[200];
  std::snprintf(buf, sizeof buf, GetResource("UNABLETOACCESSDIR"), path);
  fatal_error(buf, 33);
}

int qz_main(int argc, char** argv) {
  // Comes first so that the table of calls is filled before the lower layers are put to work.
  install_up_calls();
  plat::ignore_sigpipe();
  std::string lang = plat::program_file("TSRON.LNG");
  int r = LoadResource(lang.c_str(), kMailerFormats);
  if (r != 0) {
    char text[600];
    // Built in as English text, because the resource file that would supply the message has just
    // failed to load.
    std::snprintf(text, sizeof text, "Error %d loading resource file %s\n", r, lang.c_str());
    plat::console_write(text);
    std::exit(1);
  }
  plat::console_clear();

  // The trailing parentheses zero the two buffers. Failed allocations give null instead of
  // throwing, so one test below covers all four.
  gbuf = new (std::nothrow) char[kGeneralBufferSize]();
  modem_line = new (std::nothrow) char[kModemLineSize]();
  tasks = new (std::nothrow) TaskList;
  node_index = new (std::nothrow) _IndexFile;
  if (!gbuf || !modem_line || !tasks || !node_index) {
    plat::console_write("Assertion failed: gbuf, file startup.cpp\nAbnormal program termination\n");
    std::exit(3);
  }

  const OptionAction action = read_options(argc, argv);
  // Both terminal mode and the waiting screen need the whole screen.
  if (action == OptionAction::terminal || action == OptionAction::run)
    if (!plat::terminal_fits("qzos2")) std::exit(1);
  switch (action) {
    case OptionAction::help:
      print_help();
      std::exit(21);
    case OptionAction::version:
      print_version();
      std::exit(21);
    case OptionAction::long_help:
      print_help();
      std::exit(0);
    case OptionAction::long_version:
      print_version();
      std::exit(0);
    case OptionAction::terminal:
      install_exception_handler();
      init_system();
      terminal_mode(TERM_INTERACTIVE);
      log_line(GetResource("USERBREAK"), '-');
      remove_exception_handler();
      // Errorlevel 1 makes quit send the offline command if one is configured, instead of dropping
      // DTR. quit does not return, so control cannot fall into the run case.
      quit(1);
    case OptionAction::run:
      break;
  }

  update_clock();
  install_exception_handler();
  init_system();
  // The line number goes in with the time, so that lines started in the same second are seeded
  // from different values.
  seed_call_delays(plat::clock().epoch(), task_number);
  plat::LocalTime t = plat::clock().local();
  // Minutes since midnight: a start at 14:30 gives 870.
  day_start_minute = t.hour * 60 + t.minute;
  choose_event();
  check_flag_files();
  // Must not return, since qz_main is declared noreturn and nothing follows.
  main_cycle();
}
