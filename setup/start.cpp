// The setup program from its start to the menu bar.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/console.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "setup/colours.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_line_files.h"
#include "setup/setup_program.h"
#include "setup/setup_state.h"
#include "support/lang.h"
#include "ventanas/ventana.h"

namespace {

constexpr unsigned char kDoubleLine = 0xCD;
constexpr unsigned char kLightShade = 0xB0;

// Runs before any window is drawn, so the lines go straight to the error output and no screen has
// to be closed.
[[noreturn]] void syntax_exit() {
  const char* lines[] = {
      "\r\nSintaxis: QZSETUP [ [/m]||[/d] ]\r\n",
      "\r\nUse el par\xa0metro /m si quiere forzar a modo monocromo.\r\n",
      "\r\nUse el par\xa0metro /d si quiere entrar en el modo Debug.\r\n",
  };
  for (const char* line : lines) plat::console_write_error(line);
  std::exit(SETUP_EXIT_SYNTAX);
}

// "--help" and "--version", as Linux programs answer them: on standard output,
// ending with 0.
[[noreturn]] void help_exit() {
  plat::console_write(
      "Usage: qzsetup [/m | /d]\n"
      "  /m         monochrome colours\n"
      "  /d         accepted; changes nothing\n"
      "  --help     this help\n"
      "  --version  the version\n"
      "Edits SETUP.QZ in the folder named by QZ (else the current folder) and the\n"
      "control files in its main path; TASK=n edits the files of line n. The Exit\n"
      "menu's shell runs COMSPEC (else /bin/sh).\n");
  std::exit(SETUP_EXIT_OK);
}

[[noreturn]] void version_exit() {
  plat::console_write("Tessaron /2 1.03g;SETUP\n");
  std::exit(SETUP_EXIT_OK);
}

[[noreturn]] void out_of_memory() {
  // The screen is closed before the message is written, so that the text lands on the ordinary
  // terminal.
  plat::screen_close();
  plat::console_write("Out of memory\n");
  std::exit(SETUP_EXIT_START);
}

// Fills one row with 80 copies of a character; the 81st byte of the buffer is the terminator.
void draw_row(ventana& w, int row, unsigned char c, int attribute) {
  char text[81];
  std::memset(text, c, 80);
  text[80] = '\0';
  w.w_gotoxy(0, row);
  w.w_putsw(text, attribute);
}

// Builds the desktop from the screen size. With 25 rows the double lines fall on rows 1 and 23,
// the shading on 2 to 22 and the banner on 12 and 13; rows 0 and 24 are not drawn here. Needs
// setup_colours to be final.
void draw_background() {
  hidec();
  int cols = ventana::w_getmaxcol();
  int rows = ventana::w_getmaxfil();
  background = CreaVentana(cols, rows, nullptr, nullptr, setup_colours.desktop);
  if (!background) out_of_memory();
  ventana& w = *background;
  w.w_setborder(3);
  w.w_setshadow(0);
  // Updating is off while the rows are drawn and on again before the window is shown.
  w.w_autoupdate(0);
  draw_row(w, 1, kDoubleLine, setup_colours.line);
  for (int r = 2; r <= rows - 3; ++r) draw_row(w, r, kLightShade, setup_colours.desktop);
  draw_row(w, rows - 2, kDoubleLine, setup_colours.line);
  w.w_gotoxy(0, rows / 2);
  w.w_putsc(" Tessaron /2 1.03g;SETUP ", setup_colours.banner);
  w.w_gotoxy(0, rows / 2 + 1);
  w.w_putsc(" Configuration of the mailer and its control files ", setup_colours.banner);
  w.w_autoupdate(1);
  if (!w.w_showw(0, 0) || !w.w_Ok()) out_of_memory();
}

// TASK as a decimal number; a negative value counts as the line without number.
long task_from_environment() {
  const char* task = std::getenv("TASK");
  // strtol reads the leading number, so "3" and "3x" both give 3; an unset TASK or one without
  // digits gives 0.
  long n = task ? std::strtol(task, nullptr, 10) : 0;
  return n > 0 ? n : 0;
}

void set_config_path() {
  const char* qz = std::getenv("QZ");
  std::string path;
  // An empty QZ is the current directory, as the mailer reads it.
  if (qz && qz[0]) {
    path = qz;
    // A separator is added only when QZ does not end in one, in the style the path already uses:
    // "/qz" and "/qz/" both lead to "/qz/SETUP.QZ".
    if (path.back() != '\\' && path.back() != '/') path += path_separator(qz);
  }
  path += "SETUP.QZ";
  // A path longer than 299 characters is cut to fit the buffer, terminator included.
  std::snprintf(config_path, sizeof config_path, "%s", path.c_str());
}

void remember_cursor() {
  saved_cursor_col = plat::screen().cursor_col();
  saved_cursor_row = plat::screen().cursor_row();
}

}  // namespace

// The order of the steps matters: language texts, options and colours come before the first
// window, then the configuration is loaded, the user logs in and the line's files are read. A
// failed step ends the process with its exit code, so the later ones can rely on the earlier.
void setup_main(int argc, char** argv) {
  std::string lang = plat::program_file("LANGUAGE.LNG");
  if (int r = LoadResource(lang.c_str(), kSetupFormats); r != 0) {
    char text[600];
    std::snprintf(text, sizeof text, "Error %d loading resource file %s\n", r, lang.c_str());
    plat::console_write(text);
    std::exit(SETUP_EXIT_START);
  }
  // Only the first argument is looked at. "/m" must be in lower case, while "/d" is accepted in
  // either case.
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0) help_exit();
    if (std::strcmp(argv[1], "--version") == 0) version_exit();
    if (std::strcmp(argv[1], "/m") == 0)
      monochrome = true;
    else if (strcasecmp(argv[1], "/d") != 0)
      syntax_exit();
  }
  if (!plat::terminal_fits("qzsetup")) std::exit(SETUP_EXIT_START);
  // Must come before draw_background, which paints with setup_colours.
  if (monochrome) use_monochrome_colours();
  draw_background();

  // The status line shows both the line number and the configuration path, so the two are set
  // first.
  line_number = task_from_environment();
  set_config_path();
  show_status_line(background, config_path);
  remember_cursor();

  load_configuration();
  // Calling this a second time would scramble the passwords again; it runs once here, after
  // loading, so that the login works on plain ones.
  toggle_password_scramble();
  // Without a login the rights word is 0xFFFF, which has this bit set, so setup goes on.
  if (!(setup_login() & RIGHT_SETUP)) setup_quit(SETUP_EXIT_NO_RIGHT);
  parse_main_address(setup_cfg);
  // The -1 skips saving, as no line's files are in memory yet. This needs the loaded record: its
  // main path gives the file names and its modem block is the default for a line without one.
  switch_line_files(-1, line_number);
  run_menu_bar();
}
