/*
 * Fills configuration, modem and event records with starting values. set_default_config writes its
 * texts through put_text, derives the address numbers from the address text and has
 * set_default_modem_block fill the embedded modem block. Fields not assigned here keep what they
 * held, so a new record must be zeroed first.
 */
#include <cstdio>
#include <cstring>

#include "layouts/event_record.h"
#include "layouts/modem_block.h"
#include "layouts/setup_config.h"

namespace {

// Clears the whole field first, so that no old bytes stay behind a shorter text, then copies at
// most N - 1 characters. The last byte thus stays NUL: an 8-byte field takes 7 characters.
template <std::size_t N>
void put_text(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, strnlen(text, N - 1));
}

}  // namespace

void set_default_modem_block(_ModemBlock& m) {
  m.max_rate = 1200;
  m.port = 1;
  put_text(m.dial_prefix, "ATDP");
  put_text(m.dial_suffix, "|");
  put_text(m.no_carrier, "NO CARRIER");
  put_text(m.connect, "CONNECT");
  put_text(m.error, "ERROR");
  put_text(m.answer[0], "ATA|");
  put_text(m.hangup, "ATH0|");
  put_text(m.busy, "BUSY");
  put_text(m.ok, "OK");
  put_text(m.ring, "RING");
  put_text(m.no_dial, "NO DIAL");
  put_text(m.no_answer, "NO ANSWER");
  put_text(m.escape, "+++");
  put_text(m.probe, "AT|");
  m.command_pause = 50;
  put_text(m.init[0], "AT&C1&D2|");
}

void set_base_event(_EventRecord& e) {
  e.days = DAY_ALL;
  e.start = 0;
  e.end = 1439;
  e.call_delay = 20;
  e.chat = 1;
  e.sounds = 1;
  e.crash_only = 0;
  e.humans = 1;
  e.requests = 1;
}

void parse_main_address(_SetupConfig& c) {
  short zone = 0, net = 0, node = 0, point = 0;
  // One byte more than the field, so that an address filling all 25 bytes still ends in a NUL for
  // sscanf.
  char text[kAddressSize + 1];
  std::memcpy(text, c.main_address, kAddressSize);
  text[kAddressSize] = '\0';
  // Scanning stops at the first part that does not match: "2:5020/7" gives 2, 5020 and 7 and
  // leaves point at 0.
  std::sscanf(text, "%hd:%hd/%hd.%hd", &zone, &net, &node, &point);
  c.main_zone = static_cast<std::uint16_t>(zone);
  c.main_net = static_cast<std::uint16_t>(net);
  c.main_node = static_cast<std::uint16_t>(node);
  c.main_point = static_cast<std::uint16_t>(point);
}

void set_default_config(_SetupConfig& c) {
  put_text(c.signature, kConfigSignature);
  put_text(c.version, kConfigVersion);
  put_text(c.header_text, "Tessaron/2+ configuration file SETUP.QZ; written by the setup program");
  put_text(c.main_address, "2:0/0.0");
  put_text(c.default_domain, "fidonet");
  put_text(c.system_name, "Unknown");
  put_text(c.location, "Anywhere");
  put_text(c.phone, "-Unpublished-");
  static const std::uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static const std::uint8_t irqs[4] = {4, 3, 4, 3};
  for (int i = 0; i < 4; ++i) {
    c.port_base[i] = bases[i];
    c.port_irq[i] = irqs[i];
  }
  c.rings = 1;
  put_text(c.user_name[0], "No name");
  c.echomail_errorlevel = 200;
  c.netmail_errorlevel = 200;
  c.echo_net_errorlevel = 200;
  // Consecutive values, from 102 for index 0 to 112 for index 10.
  for (int i = 0; i < kBbsErrorlevelCount; ++i)
    c.bbs_errorlevel[i] = static_cast<std::uint16_t>(102 + i);
  c.country_code = 34;
  // Must follow the writing of main_address above; "2:0/0.0" gives zone 2 and zeros for the rest.
  parse_main_address(c);
  c.setting_2493 = 1;
  c.large_zmodem_blocks = 1;
  c.zmodem_retries = 15;
  c.setting_2499 = 15;
  set_default_modem_block(c.modem);
  c.modem_present = 1;
  c.emsi = 1;
  c.fts0006 = 1;
  c.fts0001 = 1;
  for (auto& s : c.setting_4486) s = 1;
  c.program_option = 1;
  c.unlisted_allowed = 1;
  c.unprotected_allowed = 1;
  c.delete_empty_packets = 1;
  c.human_callers = 0;
  c.busy_limit = 10;
  c.failed_limit = 2;
  c.escape_seconds = 12;
  for (int i = 0; i < kColourCount; ++i) c.colours[i] = kDefaultColours[i];
  c.saver = 0;
  c.saver_delay = 60;
  c.saver_kind = 2;
  c.log_mask = 0x7F;
}
