/*
 * Runs a command in a full-screen window and sounds an alarm pattern, which also reports a command
 * whose result is negative.
 */
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "setup/setup_program.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {

constexpr unsigned kAlarmHz = 1000;

struct Tone {
  unsigned hz;  // 0 = silence
  unsigned ms;
};

void play(const Tone& t) {
  if (t.hz)
    qz_sound(t.hz, t.ms);
  else
    qz_delay(t.ms);
}

}  // namespace

void alarm_beeps() {
  const Tone beep = {kAlarmHz, 80}, gap = {0, 80};
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 4; ++i) play(beep), play(gap);
    // The gaps on both sides put 160 ms of silence between these beeps, against 80 ms within the
    // groups of four.
    for (int i = 0; i < 2; ++i) play(gap), play(beep), play(gap);
    play({0, 130});
    for (int i = 0; i < 4; ++i) play(beep), play(gap);
    play({0, 310});
  }
}

void setup_shell(const char* command) {
  ventana w(ventana::w_getmaxcol(), ventana::w_getmaxfil(), nullptr, nullptr, 0x07);
  w.w_setborder(3);
  w.w_setshadow(0);
  w.w_showw(0, 0);
  showc();
  char text[400];
  std::snprintf(text, sizeof text, "OS/2 shell; running %s\r\n", command);
  std::string both = std::string(text) + "\r\nType EXIT to return to QZSETUP\r\n";
  w.w_putsw(both.c_str());
  w.w_gotoxyh(0, 3);
  // Remembered before the command runs, so that setup returns to its own directory afterwards;
  // relative paths depend on it.
  std::string dir = plat::current_dir();
  // The command runs on the plain terminal: the same lines go there.
  if (plat::screen().is_terminal()) plat::console_write(both.c_str());
  int r = plat::run_program_and_wait(command);
  hidec();
  // A negative result gives the alarm only. The directory is restored in the other case, provided
  // that it could be read.
  if (r < 0) {
    alarm_beeps();
  } else if (!dir.empty()) {
    plat::change_dir(dir);
  }
  w.w_hidew();
}
