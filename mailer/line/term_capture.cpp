// The capture switch: received bytes appended to Capture.txt.
#include "mailer/line/term_phone.h"
#include "mailer/line/terminal.h"
#include "mailer/line/terminal_state.h"
#include "platform/paths.h"
#include "support/lang.h"

int capture_toggle() {
  // The open file is itself the on/off state, so a failed open just leaves capture off; append
  // mode keeps what earlier captures wrote.
  if (term.capture) {
    capture_close();
    notice_box(GetResource("TERMNOCAP"));
  } else {
    term.capture.reset(plat::fopen_ci(kCaptureFile, "ab"));
    if (term.capture) notice_box(GetResource("TERMCAP"));
  }
  return 0;
}

void capture_close() { term.capture.reset(); }
