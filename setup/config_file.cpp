// SETUP.QZ: loading with its checksum, a new configuration, the password
// scramble around the file, and saving on the way out.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layouts/scramble.h"
#include "platform/file_ptr.h"
#include "platform/console.h"
#include "platform/file_save.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "setup/colours.h"
#include "setup/setup_boxes.h"
#include "setup/setup_line_files.h"
#include "setup/setup_program.h"
#include "setup/setup_state.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kSecretFileMode = 0600;  // SETUP.QZ holds passwords

// The error line of a failed create, on the standard error stream.
void fatal_error_line(const char* path) {
  std::string text = "Error fatal:: " + system_error_text(path) + "\n";
  plat::console_write_error(text.c_str());
}

// Scrambles a field in place without running past it in a damaged record.
template <std::size_t N>
void scramble_field(char (&field)[N]) {
  // One byte longer than the field, so that a field filled to its last byte still ends in a zero
  // for scramble_string(). Only the N bytes of the field are copied back.
  char text[N + 1];
  std::memcpy(text, field, N);
  text[N] = '\0';
  scramble_string(text);
  std::memcpy(field, text, N);
}

// Returns for every key but n or N, so Escape, Enter and the rest go on with the record as it was
// read. A refusal ends the program through setup_quit().
void checksum_box(std::uint16_t computed, std::uint16_t stored) {
  ventana w(60, 10, "Error", nullptr, setup_colours.error);
  hidec();
  w.w_gotoxy(0, 1);
  w.w_putsc("CRC reading config. file");
  char text[64];
  std::snprintf(text, sizeof text, "Expected %04X, read %04X\r\n", computed, stored);
  w.w_putsxy(0, 3, text);
  w.w_putsxy(0, 5, "Please delete it and recreate it.");
  w.w_showw(10, 7);
  w.w_putsxy(0, 7, "Wish to continue anyway? (y/n)");
  if (std::tolower(w.w_readkey(0) & 0xFF) == 'n') {
    showc();
    setup_quit(SETUP_EXIT_CHECKSUM);
  }
}

}  // namespace

// Asks before starting a new configuration, then fills setup_cfg with defaults in memory. No
// configuration file remains on disk until save_and_exit() writes one.
void create_default_config() {
  // why: a long QZ directory would put the box off the screen, which ends the
  // program; the box keeps within the screen and the text is clipped.
  int width = std::max(static_cast<int>(std::strlen(config_path)) + 20, 50);
  // A path of 12 characters asks for 32 columns and gets 50; one of 90 asks for 110 and is cut to
  // the screen width less 2.
  width = std::min(width, ventana::w_getmaxcol() - 2);
  ventana w(width, 5, nullptr, nullptr, setup_colours.question);
  hidec();
  char text[400];
  std::snprintf(text, sizeof text, "%s not found\r\n", config_path);
  w.w_gotoxy(0, 1);
  w.w_putsc(text);
  w.w_gotoxy(0, 3);
  w.w_putsc("Press space to create or escape to abort");
  w.w_showw((80 - width) / 2, 10);
  for (;;) {
    std::uint16_t key = w.w_readkey(0);
    if (key == 27) setup_quit(SETUP_EXIT_START);
    if (key == ' ') break;
  }
  // A trial only: creating the file shows at once whether the place can be written to, before the
  // user spends time on settings.
  plat::FilePtr f(plat::fopen_ci(config_path, "wb"));
  if (!f) {
    w.w_hidew();
    fatal_error_line(config_path);
    std::snprintf(text, sizeof text, "Unable to create %s", config_path);
    exit_notice_box(text);
    setup_quit(SETUP_EXIT_CREATE);
  }
  // Closed before the delete, since some systems refuse to remove an open file. Removing it leaves
  // no empty configuration behind if the user later quits without saving.
  f.reset();
  plat::unlink_ci(config_path);
  // Clears the record first, so that whatever set_default_config() does not set is zero.
  setup_cfg = _SetupConfig{};
  set_default_config(setup_cfg);
  load_checksum = 0;
}

// Reads the record as it lies in the file, with the passwords still scrambled, and takes the
// checksum over that form. When there is no file, the defaults take its place and no checksum is
// compared.
void load_configuration() {
  settle_setup_files();
  plat::FilePtr f(plat::fopen_ci(config_path, "rb"));
  if (!f) {
    create_default_config();
    return;
  }
  setup_cfg = _SetupConfig{};
  // The count read is not needed: a short file leaves the rest of the cleared record zero, and the
  // checksum comparison below judges the result.
  static_cast<void>(std::fread(&setup_cfg, 1, sizeof setup_cfg, f.get()));
  f.reset();
  // Kept for save_and_exit(), which compares it with the checksum at the end to find out whether
  // anything was edited.
  load_checksum = config_checksum(setup_cfg);
  std::uint16_t stored = 0;
  if (!stored_config_checksum(setup_cfg, stored)) stored = 0;
  if (stored != load_checksum) checksum_box(load_checksum, stored);
}

// The same call scrambles and restores, so calls must pair up; one too many or too few leaves the
// passwords in the wrong form.
void toggle_password_scramble() {
  for (auto& password : setup_cfg.user_password) scramble_field(password);
  scramble_field(setup_cfg.keylock_password);
}

// Returns only when the user presses Escape at the question; every other way through ends in
// setup_quit(). Changes to the record and to the line files are found separately, and only what
// changed is written.
void save_and_exit() {
  std::uint16_t stored = 0;
  bool stored_ok = stored_config_checksum(setup_cfg, stored);
  // The checksum at load was taken over scrambled passwords, so they must be scrambled again
  // before the new one is worked out. The modem settings also go back into the record first, or
  // edits to them would go unnoticed.
  toggle_password_scramble();
  modem_block_into_record(line_number);
  // Compared with both earlier values: a record loaded with a bad checksum and not edited still
  // matches load_checksum but not the stored value, so saving is offered for it too.
  std::uint16_t now = config_checksum(setup_cfg);
  // A record created in this run has no stored checksum, so it counts as changed.
  const bool record_changed = !(stored_ok && now == load_checksum && now == stored);
  if (!record_changed && !line_files_changed(line_number)) setup_quit(SETUP_EXIT_OK);

  ventana w(45, 3, nullptr, nullptr, setup_colours.question);
  hidec();
  w.w_gotoxy(0, 1);
  w.w_putsc("Save changes? (y/n/Esc)");
  w.w_showw(10, 10);
  int key = 0;
  do {
    std::uint16_t k = w.w_readkey(0);
    key = k == 27 ? 27 : std::tolower(k & 0xFF);
  } while (key != 'y' && key != 'n' && key != 27);
  if (key == 27) {
    // The user goes back to editing, so the passwords must be readable again.
    toggle_password_scramble();
    return;
  }
  bool saved = true;
  if (key == 'y') {
    w.w_hidew();
    std::vector<plat::FileToSave> files;
    if (record_changed) {
      // Stamped after the scrambling and the modem block, so that the checksum covers the very
      // bytes copied into the file list below.
      stamp_config_checksum(setup_cfg);
      files.push_back({config_path,
                       std::string(reinterpret_cast<const char*>(&setup_cfg), sizeof setup_cfg),
                       kSecretFileMode});
    }
    // The line files join the same list, so one call saves everything and one result decides the
    // exit code.
    add_changed_line_files(line_number, files);
    std::string failed;
    if (!files.empty() && !save_setup_files(files, failed)) {
      if (failed == config_path) {
        fatal_error_line(config_path);
        exit_notice_box("Unable to save configuration file");
      }
      saved = false;
    }
  }
  toggle_password_scramble();
  w.w_hidew();
  setup_quit(saved ? SETUP_EXIT_OK : SETUP_EXIT_SAVE_FAILED);
}

// Does not return. std::exit() runs no destructors for the local objects of the calling functions,
// so the cursor and the background window are dealt with here by hand.
void setup_quit(int code) {
  plat::screen().set_cursor(saved_cursor_col, saved_cursor_row);
  showc();
  DestruyeVentana(background);
  // Cleared so that nothing run during std::exit() finds a pointer to the destroyed window.
  background = nullptr;
  std::fflush(stdout);
  std::exit(code);
}
