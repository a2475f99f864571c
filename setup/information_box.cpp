/*
 * Shows a box with the program's name and a short description of each program, and closes it at a
 * key press.
 */
#include "setup/colours.h"
#include "setup/setup_boxes.h"
#include "ventanas/ventana.h"

namespace {

// Each text follows two blanks in a window 78 columns wide, so it can have 76 characters at most.
const char* const kPrograms[] = {
    "qzos2      the mailer: answers and places calls, moves mail and files",
    "qzsetup    this program: writes the configuration and the control files",
    "qzed       the netmail editor: writes and edits netmail messages",
    "qznc       the nodelist compiler: turns nodelists into index files",
    "install    the installation program: puts the programs in place",
};

}  // namespace

void information_box() {
  ventana w(78, 21, "Information", nullptr, setup_colours.question);
  w.w_setshadow(0);
  w.w_gotoxy(0, 1);
  w.w_putsc("Tessaron /2 1.03g\r\n");
  w.w_putsw("\r\n");
  for (const char* line : kPrograms) {
    w.w_putsw("  ");
    w.w_putsw(line);
    w.w_putsw("\r\n");
  }
  w.w_putsw("\r\n  Every program runs on its own; the mailer starts the others when asked.\r\n");
  w.w_putsw("\r\n");
  w.w_putsc("Press any key to continue.");
  w.w_showw(1, 1);
  // Holds the box open; the window is a local and goes away on return.
  w.w_readkey(0);
}
