// The compiler's run: options, configuration, control file, outputs and passes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "layouts/setup_config.h"
#include "nodecomp/compiler.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_save.h"
#include "platform/paths.h"
#include "support/task_macro.h"
#include "support/timers.h"

namespace nc {
namespace {

constexpr long kSetupSize = kConfigSize;
constexpr std::int16_t kConfirmSeconds = 20;
constexpr std::uint32_t kPipeLookMs = 100;

std::string dir_with_separator(const char* dir) {
  std::string d = dir;
  if (d.empty() || (d.back() != '/' && d.back() != '\\')) d += '/';
  return d;
}

constexpr const char kBanner[] = "Tessaron/2 Nodelist compiler V 1.03\n";

// "--help" and "--version", as Linux programs answer them: on standard output,
// ending with 0.
constexpr const char kHelp[] =
    "Usage: qznc [/Q | /C]\n"
    "  /Q         quiet: no \"Adding\" progress lines\n"
    "  /C         ask \"Compile nodelist? (y/n)\" first; no answer in 20 s is no\n"
    "  --help     this help\n"
    "  --version  the version\n"
    "Reads SETUP.QZ in the folder named by QZ (else the current folder), then QZNC.CTL\n"
    "in its main path, and writes TSRON.NDX, QZNAMES.NDX and FILEIDX.QZX into the\n"
    "nodelist folder. TASK=n expands $TASK$ in the paths. Esc stops the current list.\n"
    "QZNC.CTL, one statement a line, ';' to the end of the line a comment:\n"
    "  Nodelist FILE [zone:net/node]   a nodelist; the address's zone holds for it\n"
    "  Pointlist FILE [zone:net/node]  a point list; the address is the boss of the\n"
    "                                  points before its first Boss line\n"
    "  Exclude ZONE [ZONE ...]         leaves these zones (1-255) out\n"
    "FILE is a name in the nodelist folder; NODELIST.* takes the file whose\n"
    "extension is the highest number. The mailer reads two more kinds of line:\n"
    "  Phone ADDRESS NUMBER            the number to dial, listed or not\n"
    "  DIAL LOCAL[/SUFFIX] LONG[/SUFFIX], then MATCH REPLACEMENT[/SUFFIX] lines, END\n"
    "                                  how a listed number becomes a dial string\n";

}  // namespace

void fatal(const char* text) {
  char msg[600];
  std::snprintf(msg, sizeof msg, "\xfe Fatal error: %s\n\n", text);
  plat::console_write(msg);
  std::exit(3);
}

std::string expand_task(const std::string& path, int task_number) {
  std::string buf = path;
  buf.resize(path.size() + 16);  // room for any line number
  expand_task_token(buf.data(), buf.size(), task_number);
  return std::string(buf.c_str());
}

bool confirm_compile(const KeyInput& keys) {
  plat::console_write("\xfe  Compile nodelist? (y/n) ");
  std::int32_t deadline = timer_set(kConfirmSeconds);
  while (!timer_expired(deadline)) {
    if (!keys.waiting()) {
      // Asleep until a key comes or the time is up, not looking every millisecond;
      // a key typed at a terminal ends the wait, one that comes down a pipe is seen
      // at the next look.
      plat::clock().wait_news(std::clamp<std::uint32_t>(timer_ms_left(deadline), 1, kPipeLookMs));
      continue;
    }
    int k = keys.read();
    if (k == 'y' || k == 'Y') {
      plat::console_write("\n");
      return true;
    }
    if (k == 'n' || k == 'N') return false;
    // Any other key, extended keys too, is read and dropped.
  }
  plat::console_write("\n\xfe Timeout\n");
  return false;
}

int qznc_main(int argc, char** argv, KeyInput keys) {
  std::int64_t started = plat::clock().monotonic_ms();
  CompileRun run;
  run.keys = keys;
  const char* option = argc > 1 ? argv[1] : "";
  if (std::strcmp(option, "--help") == 0) {
    plat::console_write(kHelp);
    return 0;
  }
  if (std::strcmp(option, "--version") == 0) {
    plat::console_write(kBanner);
    return 0;
  }
  bool confirm = false;
  if (option[0]) {
    run.quiet = strcasecmp(option + 1, "Q") == 0;
    confirm = option[1] == 'c' || option[1] == 'C';
  }
  plat::console_write(kBanner);
  plat::console_write("\n\n");
  if (confirm && !confirm_compile(keys)) return 0;
  plat::console_write("\xfe Press ESC to stop\r\n");

  const char* task = std::getenv("TASK");
  run.task_number = task ? std::atoi(task) : 0;
  const char* qz = std::getenv("QZ");
  std::string setup_path = expand_task(dir_with_separator(qz ? qz : ".") + "SETUP.QZ", run.task_number);
  char msg[700];
  std::snprintf(msg, sizeof msg, "\xfe Loading cfg file from '%s'\n", setup_path.c_str());
  plat::console_write(msg);
  long got = 0;
  if (!read_settings(setup_path, run.settings, &got)) {
    std::snprintf(msg, sizeof msg, "Unable to open '%s'", setup_path.c_str());
    fatal(msg);
  }
  if (got != kSetupSize) {
    std::snprintf(msg, sizeof msg, "\xfe Warning (%s); expected %ld bytes, read %ld\n",
                  setup_path.c_str(), kSetupSize, got);
    plat::console_write(msg);
  }

  std::string control_path = expand_task(run.settings.main_path + "QZNC.CTL", run.task_number);
  FilePtr control(plat::fopen_ci(control_path, "r"));
  if (!control) {
    std::snprintf(msg, sizeof msg, "Unable to open '%s'", control_path.c_str());
    fatal(msg);
  }

  // One node index serves every line, so its name keeps no line number. The
  // outputs are built beside the old ones, which the mailers go on using until
  // the new ones are whole: a compile that is stopped leaves them as they were.
  const std::string& dir = run.settings.nodelist_dir;
  auto being_built = [](const std::string& path) { return path + plat::kBeingSaved; };
  const std::string node_path = dir + "TSRON.NDX";
  const std::string name_path = dir + "QZNAMES.NDX";
  const std::string map_path = expand_task(dir + "FILEIDX.QZX", run.task_number);
  idx_create_tree(being_built(node_path).c_str(), &run.node_index, 1);
  idx_create_tree(being_built(name_path).c_str(), &run.name_index, 1);
  run.file_map.reset(plat::fopen_ci(being_built(map_path), "w"));
  if (!run.file_map) {
    // Without the map the keys' file numbers would point nowhere.
    std::snprintf(msg, sizeof msg, "Unable to open '%s'", being_built(map_path).c_str());
    fatal(msg);
  }

  run.pass = 0;
  plat::console_write("\xfe Creating node index\n");
  if (!run_pass(run, control.get())) fatal("Error reading file");
  if (run.settings.name_index) {
    run.pass = 1;
    plat::console_write("\xfe Creating name index\n");
    if (!run_pass(run, control.get())) fatal("Error reading file");
  }

  if (idx_close_tree(&run.node_index) != 1 || idx_close_tree(&run.name_index) != 1)
    fatal("Error escribiendo en el fichero NDX");
  // A map that did not reach the disk whole is as bad as a failed key.
  if (std::fclose(run.file_map.release()) != 0) fatal("error escribiendo en el fichero QZX");
  control.reset();
  // The node index last: it is what the mailers open.
  for (const std::string* path : {&map_path, &name_path, &node_path}) {
    if (!plat::replace_with_file(being_built(*path), *path)) {
      std::snprintf(msg, sizeof msg, "Unable to replace '%s'", path->c_str());
      fatal(msg);
    }
  }

  long seconds = static_cast<long>((plat::clock().monotonic_ms() - started) / 1000);
  std::snprintf(msg, sizeof msg, "\xfe Completed; compile time %02d:%02d\n",
                static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  plat::console_write(msg);
  return 0;
}

}  // namespace nc
