// STAND-INS for records and routines that other work owns and that have not landed
// yet: the fields of the configuration, the modem block and the current event that
// answering and EMSI read, the node-password list, and the keyboard, session-window,
// nodelist, statistics, sound, hand-off, FTS-0006 and session-driver routines they
// call. Each does the least its callers need; when the real one lands, its callers
// switch to it and the stand-in goes. (The own addresses are the outbound stand-in's.)
#pragma once
#include <cstdint>

namespace standin {

// SETUP.QZ fields read by the line code.
struct LineSetup {
  char domain[21][15] = {};           // 11387 + 15 i
  char system_name[60] = "Unknown";   // 711
  char location[50] = "Anywhere";     // 771
  char phone[30] = "-Unpublished-";   // 821
  char flags[60] = "";                // 851
  char sysop[23] = "No name";         // the first 22 characters of user 0 (1885)
  char flag_dir[50] = "";             // 1161 (start-up fills it from the main path)
  char human_text[50] = "";           // 1211
  char refused_text[50] = "";         // 1261
  char vip_password[11] = "";         // 1511
  char bbs_name[31] = "";             // 11342
  std::uint16_t large_blocks = 1;     // 2495: ZedZap offered
  std::uint16_t emsi = 1;             // 4478
  std::uint16_t fts6 = 1;             // 4480
  std::uint16_t fts1 = 1;             // 4482
  std::uint16_t unlisted_ok = 1;      // 4496
  std::uint16_t no_password_ok = 1;   // 4498
  std::uint16_t humans = 0;           // 4502
  std::uint16_t escape_seconds = 12;  // 4508
};
extern LineSetup line_setup;

// Modem-block fields read by the answer.
struct ModemFields {
  std::uint32_t rate = 1200;                                 // 0
  char dial_prefix[27] = "ATDP";                             // 6
  char no_carrier[27] = "NO CARRIER";                        // 60
  char connect[27] = "CONNECT";                              // 87
  char answer[4][27] = {"ATA|", "", "", ""};                 // 141 + 27 i
  char busy[27] = "BUSY";                                    // 276
  char no_answer[27] = "NO ANSWER";                          // 384
  char message[10][51] = {};                                 // 608 + 51 i
  char match[10][51] = {};                                   // 1118 + 51 i
  std::int16_t message_value[10] = {};                       // 1756 + 2 i
  std::uint16_t match_level[10] = {};                        // 1776 + 2 i
  std::uint16_t message_action[10] = {};                     // 1796 + 2 i
};
extern ModemFields modem;

// Fields of the current event.
struct EventFields {
  std::uint16_t chat = 1;    // 26
  std::uint16_t humans = 1;  // 54: 1 allowed, 2 only with the VIP password
};
extern EventFields event;

// One node of the node-password list.
struct _PasswordItem {
  char address[25];  // canonical, upper case
  char password[9];  // unscrambled
  std::uint8_t inactive;
  std::uint16_t permissions;
  _PasswordItem* next;
};
extern _PasswordItem* password_list;

// Canonical addresses the nodelist stand-in finds, blank-separated.
extern char listed_addresses[256];

// Routines of other work.
int esc_pressed();
// A waiting operator key, taken; 0 when none.
int operator_key();
void idle_hook();
void modem_send_string(const char* text);
void open_session_window();
void session_window_putc(int c);
void session_window_message(const char* text, char marker);
void close_session_window();
int get_phone(const char* address, char* dial, int translate);
int answer_session();
int fts6_session(int role);
void count_mail_call();
void count_human_call();
void sound_ring();
void write_dobbs();
int run_bbs();
void write_dofax();
int run_fax();
[[noreturn]] void fatal_error(const char* text, int code);

}  // namespace standin
