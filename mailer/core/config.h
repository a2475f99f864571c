// The configuration of this mailer line in memory: the records read by
// read_config and the values derived from them.
#pragma once
#include <array>
#include <cstdint>

#include "layouts/event_record.h"
#include "layouts/modem_block.h"
#include "layouts/node_password.h"
#include "layouts/setup_config.h"

// SETUP.QZ as last read, "$TASK$" expanded and user passwords plain.
extern _SetupConfig cfg;
// The line's modem block; its port counts from 0 here (the file's 1 is port 0).
extern _ModemBlock modem_block;
// The line's event table, record i for event 'A' + i.
extern _EventRecord event_table[kEventCount];

// One node of the node-password list, in file order; inactive records are left out.
struct _PasswordItem {
  char address[25];              // canonical form, upper case
  char password[9];              // plain
  std::uint8_t inactive;         // always 0 in the list
  std::uint16_t permissions;     // PERM_*
  _PasswordItem* next;
};
extern _PasswordItem* password_list;

// The first 22 characters of user 0's name, sent in the handshakes.
extern char sysop_name[kSysopNameLength + 1];
// The connect rate in bits per second; the modem's maximum after each read.
extern std::uint32_t connect_rate;
// The screen colours (ColourIndex), the built-in ones until a read copies the
// configuration's.
extern std::array<std::uint16_t, kColourCount> colour_table;
// The keyboard-lock password, plain: the configured one taken once at start, or
// the one the operator set from the menu (up to 30 characters); "" = no lock.
constexpr int kKeylockSize = 31;
extern char keylock_password_copy[kKeylockSize];
