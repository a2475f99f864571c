/*
 * Runs outside commands. split_command turns the text into a program and its words, start_session
 * launches it, and run_program puts the mailer aside around that. With RUN_NO_WAIT the line, the
 * window, the node index and the log file stay as they are. Without it they are given up before
 * the start and taken back afterwards, on the failure path too, so a resource added to the first
 * half needs its counterpart in both endings.
 */
#include "mailer/control/execcmd.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "mailer/core/config.h"
#include "mailer/control/eventos.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/control/main_screen.h"
#include "mailer/control/read_config.h"
#include "mailer/line/com.h"
#include "mailer/line/modem.h"
#include "mailer/outbound/getphone.h"
#include "mailer/core/log_fmt.h"
#include "platform/console.h"
#include "platform/process.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kBorderNone = 3;
constexpr std::size_t kTestedLength = 256;  // characters of a command looked at for ".exe"

// The extension counts wherever it stands in the tested part, in a parameter as well as in the
// program name.
bool names_program(const char* command) {
  std::string low(command, strnlen(command, kTestedLength));
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return low.find(".exe") != std::string::npos || low.find(".com") != std::string::npos;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The words of a parameter text as a program's start-up splits them: blanks
// separate, double quotes hold blanks and are dropped.
std::vector<std::string> words_of(std::string_view text) {
  // The text a "b c"d gives the two words a and b cd; an empty pair of quotes gives an empty word,
  // and a quote left open runs to the end.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    // Trailing blanks end here, before an empty word could be added.
    if (i == text.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < text.size() && (quoted || !blank(text[i])); ++i) {
      if (text[i] == '"') quoted = !quoted;
      else word += text[i];
    }
    out.push_back(word);
  }
  return out;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    s += w;
  }
  return s;
}

// While the mailer is away the modem must not answer: the off-line string, or
// DTR down when there is none.
void make_line_busy() {
  // While m_dcd() reports a carrier the modem is left alone, here and in free_line.
  if (m_dcd()) return;
  if (modem_block.offline[0]) modem_command(modem_block.offline);
  else dtr_off();
}

void free_line() {
  if (m_dcd()) return;
  // Raised in either case, since nothing records whether make_line_busy sent the off-line string
  // or dropped DTR.
  dtr_on();
  if (modem_block.hangup[0]) modem_command(modem_block.hangup);
}

void reopen_node_index() {
  // A null node_index means that no index was in use, so there is nothing to reopen. Closing keeps
  // the pointer, and the same object is opened again.
  if (!node_index) return;
  std::string path = std::string(cfg.nodelist_dir) + "Tsron.Ndx";
  if (!idx_open_tree(path.c_str(), node_index, 1)) log_line(GetResource("NONODELISTIDX"), '?');
}

bool on_terminal(int background, int flags) { return background != 1 && !(flags & RUN_NO_WAIT); }

}  // namespace

bool split_command(const char* command, std::string& program, std::vector<std::string>& args) {
  args.clear();
  if (!names_program(command)) {
    program = plat::command_processor();
    // The command goes over as one argument, uncut, so that its quotes, pipes and redirections are
    // left to the command processor.
    args = {"-c", command};
    return true;
  }
  std::string_view text(command);
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !blank(text[end])) ++end;
  // The name ends at the first blank, quotes or not; only the rest goes through words_of. From
  // tool.exe -x "a b" come the program tool.exe and the words -x and a b.
  std::string name(text.substr(start, end - start));
  args = words_of(text.substr(end));
  program = plat::find_program(name);
  if (!program.empty()) return true;
  // find_program left the text empty; the name as typed goes back in for the caller's error
  // message.
  program = name;
  return false;
}

int start_session(const std::string& program, const std::vector<std::string>& parameters,
                  int background, int flags) {
  plat::ProgramStart start;
  start.program = program;
  start.args = parameters;
  start.wait = !(flags & RUN_NO_WAIT);
  start.background = background == 1;
  plat::ProgramEnd end;
  if (plat::start_program(start, end) != 0) {
    if (on_terminal(background, flags)) {
      char text[400];
      std::snprintf(text, sizeof text, "Session: cannot start %s: %s\n", program.c_str(),
                    std::strerror(end.error));
      plat::console_write(text);
    }
    // Set last, because the calls that print the message may change errno; run_program reads it
    // right after the return.
    errno = end.error;
    return 1;
  }
  return 0;
}

void run_program(const char* command, int, int background, int flags) {
  const bool touches = !(flags & RUN_NO_WAIT);
  std::unique_ptr<ventana> window;
  std::string directory;
  // Remembered because read_config below may change it, and a change clears the log window.
  const std::uint16_t screen_option = cfg.clear_log_on_change;
  char shell_text[400] = "";
  if (touches) {
    make_line_busy();
    window = std::make_unique<ventana>(ventana::w_getmaxcol(), ventana::w_getmaxfil(), nullptr,
                                       nullptr, colour_table[CLR_EXTERNAL]);
    free_phone_tables();
    if (node_index) idx_close_tree(node_index);
    // Has to be written before log_close below.
    log_fmt('-', GetResource("RUNNING"), command);
    window->w_setshadow(0);
    window->w_setborder(kBorderNone);
    window->w_showw(0, 0);
    window->w_showc();
    std::snprintf(shell_text, sizeof shell_text, GetResource("DOSSHELL"), command);
    window->w_putsw(shell_text);
    window->w_gotoxyh(0, 2);
    directory = plat::current_dir();
    log_close();
  }

  std::string program;
  std::vector<std::string> parameters;
  // These values stand when split_command finds no program: nothing is started, and the failure is
  // reported as ENOENT.
  int failed = 1;
  int error = ENOENT;
  if (split_command(command, program, parameters)) {
    // The program takes the terminal: what the window says goes there too.
    if (shell_text[0] && on_terminal(background, flags)) {
      plat::console_write(shell_text);
      plat::console_write("\n");
    }
    failed = start_session(program, parameters, background, flags);
    error = errno;
  }

  if (failed) {
    char text[600];
    std::snprintf(text, sizeof text, GetResource("EXECERROR"), program.c_str(),
                  joined(parameters).c_str(), std::strerror(error));
    // The line was left alone when the flags said so.
    if (touches) free_line();
    // The window goes before the error is logged; without one the reset does nothing.
    window.reset();
    log_line(text, '?');
    if (touches) reopen_node_index();
    return;
  }
  if (!touches) return;

  const bool shown = screen_ready;
  // Keeps read_config from finding the screen ready while the command's window still covers it;
  // the earlier value is put back, not simply true.
  screen_ready = false;
  read_config();
  screen_ready = shown;
  if (cfg.clear_log_on_change != screen_option && log_window) log_window->w_cls();
  window.reset();
  // Follows read_config, because the path is built from cfg.nodelist_dir, which may just have
  // changed.
  reopen_node_index();
  if (!directory.empty()) plat::change_dir(directory);
  log_line(GetResource("RERUNNING"), '-');
  // Drops the wandered delay: the next call is timed by the current event's own value.
  modem_block.call_delay = event_table[current_event()].call_delay;
  // Comes last, so that the line is released only when the configuration, the index and the
  // directory are back in place.
  free_line();
}
