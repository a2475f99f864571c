// The routing file and the nodelist control file, edited as plain text.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/file_ptr.h"
#include "platform/file_save.h"
#include "platform/paths.h"
#include "setup/colours.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_program.h"
#include "setup/setup_state.h"
#include "setup/text_file_editor.h"
#include "ventanas/_mensaje.h"
#include "ventanas/ventana.h"

namespace {

constexpr std::uint16_t kAltX = 0x2D00;
constexpr int kHintSeconds = 4;
constexpr int kTextFileMode = 0644;

// The hint on the last row, for as long as the editor is open.
std::unique_ptr<ventana> hint_line() {
  auto w = std::make_unique<ventana>(ventana::w_getmaxcol(), 1, nullptr, nullptr,
                                     setup_colours.form);
  w->w_setborder(3);
  w->w_setshadow(0);
  w->w_putsxy(0, 0, "Press ALT-X to exit");
  w->w_showw(0, ventana::w_getmaxfil() - 1);
  return w;
}

// Joins the two parts without adding a separator, so main_path has to bring its own. The joined
// text is cut at 299 characters, and the task token is then expanded in place.
std::string in_main_path(const std::string& name) {
  char text[300];
  std::snprintf(text, sizeof text, "%s%s", setup_cfg.main_path, name.c_str());
  expand_task_macro(text, sizeof text);
  return text;
}

// why: a file longer than the old load limit is loaded whole, so that saving
// after a change does not cut off its end.
bool load_file(_mensaje& editor, const std::string& name) {
  plat::FilePtr f(plat::fopen_ci(name, "rb"));
  // False is kept for lack of memory; a file that does not open, or has no length, leaves the
  // editor as it is.
  if (!f) return true;
  std::fseek(f.get(), 0, SEEK_END);
  long length = std::ftell(f.get());
  std::rewind(f.get());
  if (length <= 0) return true;
  // With nothrow, lack of memory becomes a false return that edit_text_file can report. The extra
  // bytes leave room for the NUL after a full read.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(length) + 100]());
  if (!buffer) return false;
  std::size_t got = std::fread(buffer.get(), 1, static_cast<std::size_t>(length), f.get());
  // fread may deliver less than was asked for, so the NUL goes after the bytes that came.
  buffer[got] = '\0';
  editor.loadtext(buffer.get());
  editor.gotoxy(0, 0);
  return true;
}

// Written beside the old file and renamed over it: a full disk keeps the old
// file, and the operator is told.
void save_file(_mensaje& editor, const std::string& name, const TextFileTexts& texts,
               bool empty_deletes) {
  if (empty_deletes) {
    // The buffer from QueryText is freed here, so the comparison has to be done before that.
    char* text = editor.QueryText();
    bool empty = text && std::strcmp(text, "\r\n") == 0;
    std::free(text);
    if (empty) {
      // A file that does not exist is no failure: there was nothing to delete.
      if (plat::unlink_ci(name) != 0 && errno != ENOENT) notice_box(texts.write_error.c_str());
      return;
    }
  }
  std::string text = editor.file_text();
  if (!plat::save_file_whole(name, text.data(), text.size(), kTextFileMode))
    notice_box(texts.write_error.c_str());
}

}  // namespace

void edit_text_file(_mensaje& editor, const std::string& name, const TextFileTexts& texts,
                    bool empty_deletes) {
  if (!load_file(editor, name)) {
    exit_notice_box(texts.memory_error.c_str());
    save_and_exit();
    setup_quit(SETUP_EXIT_EDITOR_MEMORY);
  }
  editor.setshadow(0);
  editor.sett(name.c_str());
  editor.opendisp(1, 1);
  // When edit returns with another key, the hint is shown again and editing goes on; only Alt-X
  // leaves the loop.
  for (;;) {
    hidec();
    timed_notice_box("Press ALT-X to exit", kHintSeconds);
    if (editor.edit(0, 0) == kAltX) break;
  }
  hidec();
  // An unchanged text ends here without a question, and the file is not written.
  if (!editor.haschanged()) return;
  int answer = 0;
  // Asks again until the answer is y or n in either case, so that no other key decides about the
  // changes.
  do {
    answer = std::tolower(question_box("Save changes? (y/n)"));
  } while (answer != 'y' && answer != 'n');
  if (answer == 'y') save_file(editor, name, texts, empty_deletes);
}

namespace {

std::unique_ptr<_mensaje> make_editor() {
  // With 80 columns and 25 rows reported, the editor gets 78 by 22.
  return std::make_unique<_mensaje>(ventana::w_getmaxcol() - 2, ventana::w_getmaxfil() - 3,
                                    setup_colours.editor);
}

}  // namespace

void route_file_editor() {
  std::unique_ptr<_mensaje> editor = make_editor();
  if (!setup_cfg.main_path[0]) {
    notice_box("Main path must be defined");
    return;
  }
  std::string name = in_main_path("ROUTE.QZ");
  if (line_number > 0 && choose_route_file() == 1)
    name = in_main_path("ROUTE" + std::to_string(line_number) + ".QZ");
  // Held in a local, so that the hint window lives until the editing is over.
  std::unique_ptr<ventana> hint = hint_line();
  edit_text_file(*editor, name, {"Memory error loading ROUTE.QZ", "Error writing to ROUTE.QZ"},
                 true);
}

void nodelist_ctl_editor() {
  std::unique_ptr<_mensaje> editor = make_editor();
  std::unique_ptr<ventana> hint = hint_line();
  if (!setup_cfg.main_path[0]) {
    notice_box("Main path must be defined");
    return;
  }
  // Unlike the routing file, an emptied text is saved as it is and does not delete the file.
  edit_text_file(*editor, in_main_path("QZNC.CTL"),
                 {"Memory error loading QZNC.CTL", "Error writing QZNC.CTL"}, false);
}
