// Terminal mode and the line: the modem reset, hanging up, dialling, calling a
// node from the nodelist, and the signals to a chat partner.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/line/com.h"
#include "mailer/core/line_state.h"
#include "mailer/line/dotask.h"
#include "mailer/line/modem.h"
#include "mailer/line/term_console.h"
#include "mailer/line/terminal.h"
#include "mailer/line/terminal_state.h"
#include "mailer/line/transfer_window.h"
#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/outbound_ui.h"
#include "mailer/outbound/transmission.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {

// A call to a node runs from a typed address through get_phone and the refusal check to a
// confirmation box, and only the key 'c' passes the dial string on to terminal_dial. That function
// repeats dial_number until it connects or gives 0. The boxes shown while hanging up stay on
// screen only as long as cuelga runs and are gone before the cursor is placed. The chat signals go
// out only in chat mode with carrier present.
constexpr std::uint32_t kDtrDropMs = 500;
constexpr int kAddressLength = 50;

void blanks_for_underscores(char* text) { std::replace(text, text + std::strlen(text), '_', ' '); }

// The node record's entry and the dial string; 'c' dials, 'a' gives up.
void confirm_and_dial(const char* dial) {
  // The shared record itself is rewritten, not a copy, so whoever reads these fields later, such
  // as the dialling window, also gets blanks.
  blanks_for_underscores(node_record.system_name);
  blanks_for_underscores(node_record.location);
  blanks_for_underscores(node_record.sysop);
  ventana box(65, 5, GetResource("CONFIRM_TERM"), nullptr, colour_table[CLR_DIALOG]);
  box.w_setborder(5);
  char line[128];
  // With a five-digit rate the row takes 1+29+1+23+2+5+4 = 65 columns, exactly the box width; a
  // longer name pushes the rest to the right.
  std::snprintf(line, sizeof line, " %-29s %23s, %lu bps", node_record.system_name,
                node_record.address, static_cast<unsigned long>(node_record.speed));
  box.w_putsxy(0, 1, line);
  std::snprintf(line, sizeof line, " %-30s %32s", node_record.location, node_record.sysop);
  box.w_putsxy(0, 2, line);
  put_dial_and_flags(&box, 3, dial, shown_text(node_record.flags));
  box.w_hidec();
  box.w_showw(7, 4);
  ventana ask(40, 2, nullptr, nullptr, colour_table[CLR_DIALOG]);
  ask.w_putsxy(1, 0, GetResource("CONFIRM2"));
  ask.w_showw(20, 20);
  for (;;) {
    // Only the low byte is compared, in lower case, so 'C' and 'A' work too; other keys just read
    // again.
    int key = std::tolower(ask.w_readkey(0) & 0xFF);
    if (key == 'a') return;
    if (key == 'c') break;
  }
  // Both windows live until the function returns, so without hiding them they would stay up during
  // the whole dialling.
  ask.w_hidew();
  box.w_hidew();
  terminal_dial(dial);
}

}  // namespace

void terminal_modem_reset() {
  const _ModemBlock& modem = modem_block;
  // DTR is held low for half a second and the buffers are emptied in that time, so the init
  // strings start with no old bytes around them.
  dtr_off();
  qz_delay(kDtrDropMs);
  m_clearbuffer_in();
  m_clearbuffer_out();
  dtr_on();
  m_xon_disable();
  m_xon_enable();
  for (const char* init : modem.init) {
    if (!init[0]) continue;
    // Ten command pauses come before each init string in use; with command_pause at 50 that is 500
    // ms. Empty slots cost no time.
    qz_delay(10u * modem.command_pause);
    modem_send_string(init);
  }
  qz_delay(modem.command_pause);
}

int terminal_hangup() {
  if (m_dcd()) {
    std::unique_ptr<ventana> box = open_notice_box(GetResource("T_MSG12"));
    cuelga();
  } else {
    notice_box(GetResource("T_MSG11"));
  }
  if (m_dcd()) notice_box(GetResource("T_MSG13"));
  con::place_cursor();
  return 3;
}

int terminal_dial(const char* dial) {
  modem_line_switch = false;
  // Only 5 and 0 end the loop. Any other result dials again without asking, after its notice if it
  // has one.
  for (;;) {
    int r = dial_number(dial, DIAL_TERMINAL);
    const char* text = nullptr;
    switch (r) {
      case 5:
        notice_box(connect_text);
        return 5;
      case 0: {
        std::unique_ptr<ventana> box = open_notice_box(GetResource("HANGING"));
        cuelga();
        box.reset();
        con::place_cursor();
        return 0;
      }
      case 3: text = GetResource("T_14"); break;
      case 4: text = GetResource("T_15"); break;
      case 1:
      case 6:
      case 7: text = GetResource("T_16"); break;
      case 2: text = GetResource("T_17"); break;
      default: break;
    }
    if (text) notice_box(text);
  }
}

int terminal_call_node() {
  char answer[kAddressLength + 1] = "";
  ask_string(GetResource("ADDRESSQUESTION"), answer, kAddressLength, GetResource("Titulo"));
  char address[kAddrTextSize];
  if (!resolve_typed_address(answer, sizeof answer, address)) return 0;
  // Starts empty so that the string is terminated whatever the look-up does.
  char dial[kDialSize] = "";
  if (!get_phone(address, dial, 1)) {
    show_not_found(address);
    return 0;
  }
  // A listed number reaches the modem only as the scheduler would dial it.
  if (dial_string_refused(address, dial)) {
    notice_box(GetResource("T_DIALREFUSED"));
    con::place_cursor();
    return 0;
  }
  // The outcome is dropped: this function gives 0 whether the call connected or not.
  confirm_and_dial(dial);
  con::place_cursor();
  return 0;
}

void terminal_tell_busy() {
  if (term.mode != TERM_CHAT || !m_dcd()) return;
  m_puts("\r\n**");
  m_puts("EMSI_WATD0EF");
}

void terminal_tell_back() {
  // Only the line break depends on chat mode and carrier; the local cursor is restored in either
  // case.
  if (term.mode == TERM_CHAT && m_dcd()) m_puts("\r\n");
  showc();
  con::place_cursor();
}
