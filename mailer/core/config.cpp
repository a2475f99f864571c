/*
 * Defines the configuration state shared across the mailer; the colours start from the built-in
 * table.
 */
#include "mailer/core/config.h"

_SetupConfig cfg;
_ModemBlock modem_block;
_EventRecord event_table[kEventCount];
_PasswordItem* password_list = nullptr;
char sysop_name[kSysopNameLength + 1];
std::uint32_t connect_rate = 0;
std::array<std::uint16_t, kColourCount> colour_table = std::to_array(kDefaultColours);
char keylock_password_copy[kKeylockSize];
