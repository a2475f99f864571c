// SETUP.QZ: the whole configuration in one fixed record, read and written whole.
// Pure layout, shared by the mailer, the setup program, the nodelist compiler and
// the tools; the comments give each field's offset in the file.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

#include "layouts/modem_block.h"

static_assert(std::endian::native == std::endian::little,
              "the control files are little-endian and read as they lie");

constexpr const char kConfigFileName[] = "SETUP.QZ";
constexpr const char kConfigSignature[] = "PBrenko";
constexpr const char kConfigVersion[] = "010795";
constexpr int kConfigSize = 12335;
constexpr int kConfigChecked = 12330;  // bytes covered by the checksum

constexpr int kAkaCount = 20;
constexpr int kAddressSize = 25;
constexpr int kPathSize = 50;
constexpr int kUserCount = 10;
constexpr int kUserNameSize = 45;
constexpr int kUserPasswordSize = 10;
constexpr int kSysopNameLength = 22;  // of user 0's name, sent in handshakes
constexpr int kRequestFileCount = 5;
constexpr int kBbsErrorlevelCount = 11;
constexpr int kFKeyCount = 24;        // F1..F12, then Shift-F1..Shift-F12
constexpr int kDomainCount = 21;      // address 0 (main) and the 20 AKAs
constexpr int kDomainSize = 15;
constexpr int kColourCount = 30;

// Request policies (request_policy).
enum {
  REQPOL_EVERYBODY = 1, REQPOL_NOBODY = 2, REQPOL_VIP_LIST = 3, REQPOL_LISTED = 4,
  REQPOL_PASSWORD = 5,
};

// User rights bits (user_rights).
enum { RIGHT_TERMINAL = 0x0002, RIGHT_SETUP = 0x0004, RIGHT_ALL = 0xFFFF };

// Words of the colour table (colours[]), in file order.
enum ColourIndex {
  CLR_TIME, CLR_DATE,
  CLR_XFER_1, CLR_XFER_2, CLR_XFER_3, CLR_XFER_4, CLR_XFER_5,
  CLR_LOG_TEXT, CLR_LOG_TIME, CLR_TITLE, CLR_LOG_FRAME, CLR_MODEM_WINDOW, CLR_INFO_WINDOWS,
  CLR_UNUSED_13, CLR_LAMP_PANEL, CLR_BACKGROUND, CLR_BOTTOM_ROW, CLR_DIALOG, CLR_MESSAGE_BOX,
  CLR_EXTERNAL, CLR_ERROR_BOX, CLR_MENU, CLR_MENU_SELECTED, CLR_MAIL_SESSION, CLR_COUNTDOWN,
  CLR_UNUSED_25, CLR_LAMP_ON, CLR_LAMP_OFF, CLR_LAMP_ALERT, CLR_UNUSED_29,
};
static_assert(CLR_UNUSED_29 + 1 == kColourCount);

// The colours of a new configuration, which are also the built-in ones.
constexpr std::uint16_t kDefaultColours[kColourCount] = {
    0x1E, 0x1D, 0x1F, 0x1F, 0x1F, 0x07, 0x0E, 0x07, 0x02, 0x1F, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x03, 0x0E, 0x1F, 0x1F, 0x07, 0x4E, 0x71, 0x0E, 0x1F, 0x0C, 0x07, 0x0A, 0x00, 0x8A, 0x0E,
};

#pragma pack(push, 1)
// A function-key program (F1..F12, Shift-F1..Shift-F12).
struct _FKeyProgram {
  char title[41];                // 0
  char program[41];              // 41: commands separated by ';'; empty = none
  std::uint8_t run_flags;        // 82: 0x04 no wait, line kept; 0x08 full screen
  std::uint16_t time;            // 83: minutes of the day; edited, not read
};

struct _SetupConfig {
  // Header and identity
  char signature[8];                            // 0: "PBrenko"
  char version[7];                              // 8: "010795"
  char header_text[128];                        // 15: notice; not read
  char main_address[kAddressSize];              // 143: zone:net/node.point, address 0
  char aka[kAkaCount][kAddressSize];            // 168 + 25(i-1): addresses 1..20; "" unused
  char default_domain[25];                      // 668: not read
  char keylock_password[18];                    // 693: scrambled; "" = lock off
  char system_name[60];                         // 711
  char location[50];                            // 771
  char phone[30];                               // 821
  char nodelist_flags[60];                      // 851: sent in EMSI

  // Paths, each ending in a separator; "$TASK$" allowed
  char inbound_dir[kPathSize];                  // 911: sessions without a password
  char packets_dir[kPathSize];                  // 961: the "Packets path", work directory
  char netmail_dir[kPathSize];                  // 1011
  char main_path[kPathSize];                    // 1061: control files of the system
  char log_file[kPathSize];                     // 1111: full name; "" = no log file
  char flag_dir[kPathSize];                     // 1161: shared by all lines; "" = main path
  char human_text[kPathSize];                   // 1211: text for humans let through
  char refused_text[kPathSize];                 // 1261: text for refused humans
  char further_path_1311[kPathSize];            // 1311: only expanded
  char nodelist_dir[kPathSize];                 // 1361
  char further_path_1411[kPathSize];            // 1411: only expanded
  char further_dir_1461[kPathSize];             // 1461: only expanded

  // Inbound file requests and the external request processor
  char vip_password[11];                        // 1511: stored as typed
  char request_file[kRequestFileCount][kPathSize];  // 1522 + 50i: request control files
  std::uint8_t request_policy;                  // 1772: REQPOL_*
  char vip_request_list[kPathSize];             // 1773
  std::uint16_t request_max_files;              // 1823
  std::uint16_t request_max_minutes;            // 1825
  std::uint16_t request_max_size;               // 1827
  std::uint32_t request_min_speed;              // 1829: bits per second
  std::uint16_t port_base[4];                   // 1833 + 2i: not read by the mailer
  std::uint8_t port_irq[4];                     // 1841 + i: not read by the mailer
  std::uint16_t rings;                          // 1845: rings before answering; at least 1
  std::uint8_t reserved_1847[36];
  std::uint8_t external_requests;               // 1883: non-zero: external processor
  std::uint8_t processor_option;                // 1884: handed on, unused

  // Users; user 0 is the sysop
  char user_name[kUserCount][kUserNameSize];            // 1885 + 45i
  char user_password[kUserCount][kUserPasswordSize];    // 2335 + 10i: scrambled

  // Errorlevels (0 = no exit)
  std::uint16_t echomail_errorlevel;            // 2435
  std::uint16_t netmail_errorlevel;             // 2437
  std::uint16_t echo_net_errorlevel;            // 2439: both came
  std::uint16_t bbs_errorlevel[kBbsErrorlevelCount];    // 2441 + 2i: by connect speed class

  std::uint16_t user_rights[kUserCount];        // 2463 + 2i: RIGHT_*

  // Addresses, dialling and transfer
  std::uint16_t country_code;                   // 2483
  std::uint16_t main_zone;                      // 2485: parsed afresh from main_address
  std::uint16_t main_net;                       // 2487
  std::uint16_t main_node;                      // 2489
  std::uint16_t main_point;                     // 2491
  std::uint16_t setting_2493;                   // 2493: not read
  std::uint16_t large_zmodem_blocks;            // 2495: blocks above 1024 bytes offered
  std::uint16_t zmodem_retries;                 // 2497
  std::uint16_t setting_2499;                   // 2499: not read
  _ModemBlock modem;                            // 2501: modem block of line 0

  // Line and session options (yes/no words unless noted)
  std::uint16_t modem_present;                  // 4476: 0 = direct line
  std::uint16_t emsi;                           // 4478
  std::uint16_t fts0006;                        // 4480
  std::uint16_t fts0001;                        // 4482
  std::uint8_t reserved_4484[2];
  std::uint16_t setting_4486[4];                // 4486..4492: not read
  std::uint16_t program_option;                 // 4494: handed on, unused
  std::uint16_t unlisted_allowed;               // 4496: EMSI with systems not in the nodelist
  std::uint16_t unprotected_allowed;            // 4498: sessions without a password
  std::uint16_t delete_empty_packets;           // 4500
  std::uint16_t human_callers;                  // 4502: a BBS for human callers
  std::uint16_t busy_limit;                     // 4504: busy answers before a task is held
  std::uint16_t failed_limit;                   // 4506: failed connects before it is held
  std::uint16_t escape_seconds;                 // 4508: at least 12 is used
  std::uint8_t reserved_4510[2522];

  _FKeyProgram fkey[kFKeyCount];                // 7032 + 85i
  std::uint8_t reserved_9072[2040];

  std::uint16_t colours[kColourCount];          // 11112 + 2i: ColourIndex order

  // Display and further options
  std::uint8_t reserved_11172[12];
  std::uint16_t saver;                          // 11184: screen saver on
  std::uint16_t saver_delay;                    // 11186
  std::uint16_t saver_kind;                     // 11188
  std::uint16_t clear_log_on_change;            // 11190: after an outside program
  std::uint16_t keyboard_speedup;               // 11192: no effect
  std::uint8_t reserved_11194[6];
  std::uint16_t sysop_index;                    // 11200: build the sysop-name index
  std::uint16_t sounds;                         // 11202
  std::uint16_t shadows;                        // 11204: window shadows
  char request_processor[81];                   // 11206: command line; "$TASK$" allowed
  char secure_inbound_dir[kPathSize];           // 11287: password sessions; "" = inbound
  std::uint8_t reserved_11337[1];
  std::uint16_t nodelist_call_windows;          // 11338
  std::uint16_t history_days;                   // 11340
  // The setup program takes 31 characters, whose NUL then lies in the reserved
  // bytes after the field: read it as a text of up to 31 characters.
  char bbs_name[30];                            // 11342
  // The field table gives 15 reserved bytes here, but the rescan option is cited
  // at 11383: the offsets hold.
  std::uint8_t reserved_11372[11];
  std::uint16_t rescan_option;                  // 11383: used by the call scheduler
  std::uint16_t names_as_written;               // 11385: 0 = last name first in the index
  char domain[kDomainCount][kDomainSize];       // 11387 + 15i: domain of address i
  std::uint16_t log_mask;                       // 11702: one bit per log marker
  char further_dir_11704[kPathSize];            // 11704: not read by the mailer
  std::uint8_t reserved_11754[576];
  char checksum[5];                             // 12330: "%04X" of bytes 0..12329, NUL
};
#pragma pack(pop)

static_assert(sizeof(_FKeyProgram) == 85);
static_assert(offsetof(_FKeyProgram, program) == 41);
static_assert(offsetof(_FKeyProgram, run_flags) == 82);
static_assert(offsetof(_FKeyProgram, time) == 83);

static_assert(sizeof(_SetupConfig) == kConfigSize);
static_assert(offsetof(_SetupConfig, version) == 8);
static_assert(offsetof(_SetupConfig, header_text) == 15);
static_assert(offsetof(_SetupConfig, main_address) == 143);
static_assert(offsetof(_SetupConfig, aka) == 168);
static_assert(offsetof(_SetupConfig, default_domain) == 668);
static_assert(offsetof(_SetupConfig, keylock_password) == 693);
static_assert(offsetof(_SetupConfig, system_name) == 711);
static_assert(offsetof(_SetupConfig, location) == 771);
static_assert(offsetof(_SetupConfig, phone) == 821);
static_assert(offsetof(_SetupConfig, nodelist_flags) == 851);
static_assert(offsetof(_SetupConfig, inbound_dir) == 911);
static_assert(offsetof(_SetupConfig, packets_dir) == 961);
static_assert(offsetof(_SetupConfig, netmail_dir) == 1011);
static_assert(offsetof(_SetupConfig, main_path) == 1061);
static_assert(offsetof(_SetupConfig, log_file) == 1111);
static_assert(offsetof(_SetupConfig, flag_dir) == 1161);
static_assert(offsetof(_SetupConfig, human_text) == 1211);
static_assert(offsetof(_SetupConfig, refused_text) == 1261);
static_assert(offsetof(_SetupConfig, further_path_1311) == 1311);
static_assert(offsetof(_SetupConfig, nodelist_dir) == 1361);
static_assert(offsetof(_SetupConfig, further_path_1411) == 1411);
static_assert(offsetof(_SetupConfig, further_dir_1461) == 1461);
static_assert(offsetof(_SetupConfig, vip_password) == 1511);
static_assert(offsetof(_SetupConfig, request_file) == 1522);
static_assert(offsetof(_SetupConfig, request_policy) == 1772);
static_assert(offsetof(_SetupConfig, vip_request_list) == 1773);
static_assert(offsetof(_SetupConfig, request_max_files) == 1823);
static_assert(offsetof(_SetupConfig, request_max_minutes) == 1825);
static_assert(offsetof(_SetupConfig, request_max_size) == 1827);
static_assert(offsetof(_SetupConfig, request_min_speed) == 1829);
static_assert(offsetof(_SetupConfig, port_base) == 1833);
static_assert(offsetof(_SetupConfig, port_irq) == 1841);
static_assert(offsetof(_SetupConfig, rings) == 1845);
static_assert(offsetof(_SetupConfig, external_requests) == 1883);
static_assert(offsetof(_SetupConfig, processor_option) == 1884);
static_assert(offsetof(_SetupConfig, user_name) == 1885);
static_assert(offsetof(_SetupConfig, user_password) == 2335);
static_assert(offsetof(_SetupConfig, echomail_errorlevel) == 2435);
static_assert(offsetof(_SetupConfig, netmail_errorlevel) == 2437);
static_assert(offsetof(_SetupConfig, echo_net_errorlevel) == 2439);
static_assert(offsetof(_SetupConfig, bbs_errorlevel) == 2441);
static_assert(offsetof(_SetupConfig, user_rights) == 2463);
static_assert(offsetof(_SetupConfig, country_code) == 2483);
static_assert(offsetof(_SetupConfig, main_zone) == 2485);
static_assert(offsetof(_SetupConfig, main_net) == 2487);
static_assert(offsetof(_SetupConfig, main_node) == 2489);
static_assert(offsetof(_SetupConfig, main_point) == 2491);
static_assert(offsetof(_SetupConfig, setting_2493) == 2493);
static_assert(offsetof(_SetupConfig, large_zmodem_blocks) == 2495);
static_assert(offsetof(_SetupConfig, zmodem_retries) == 2497);
static_assert(offsetof(_SetupConfig, setting_2499) == 2499);
static_assert(offsetof(_SetupConfig, modem) == 2501);
static_assert(offsetof(_SetupConfig, modem_present) == 4476);
static_assert(offsetof(_SetupConfig, emsi) == 4478);
static_assert(offsetof(_SetupConfig, fts0006) == 4480);
static_assert(offsetof(_SetupConfig, fts0001) == 4482);
static_assert(offsetof(_SetupConfig, setting_4486) == 4486);
static_assert(offsetof(_SetupConfig, program_option) == 4494);
static_assert(offsetof(_SetupConfig, unlisted_allowed) == 4496);
static_assert(offsetof(_SetupConfig, unprotected_allowed) == 4498);
static_assert(offsetof(_SetupConfig, delete_empty_packets) == 4500);
static_assert(offsetof(_SetupConfig, human_callers) == 4502);
static_assert(offsetof(_SetupConfig, busy_limit) == 4504);
static_assert(offsetof(_SetupConfig, failed_limit) == 4506);
static_assert(offsetof(_SetupConfig, escape_seconds) == 4508);
static_assert(offsetof(_SetupConfig, fkey) == 7032);
static_assert(offsetof(_SetupConfig, reserved_9072) == 9072);
static_assert(offsetof(_SetupConfig, colours) == 11112);
static_assert(offsetof(_SetupConfig, colours) + 2 * CLR_ERROR_BOX == 11152);
static_assert(offsetof(_SetupConfig, colours) + 2 * CLR_LAMP_ALERT == 11168);
static_assert(offsetof(_SetupConfig, saver) == 11184);
static_assert(offsetof(_SetupConfig, saver_delay) == 11186);
static_assert(offsetof(_SetupConfig, saver_kind) == 11188);
static_assert(offsetof(_SetupConfig, clear_log_on_change) == 11190);
static_assert(offsetof(_SetupConfig, keyboard_speedup) == 11192);
static_assert(offsetof(_SetupConfig, sysop_index) == 11200);
static_assert(offsetof(_SetupConfig, sounds) == 11202);
static_assert(offsetof(_SetupConfig, shadows) == 11204);
static_assert(offsetof(_SetupConfig, request_processor) == 11206);
static_assert(offsetof(_SetupConfig, secure_inbound_dir) == 11287);
static_assert(offsetof(_SetupConfig, nodelist_call_windows) == 11338);
static_assert(offsetof(_SetupConfig, history_days) == 11340);
static_assert(offsetof(_SetupConfig, bbs_name) == 11342);
static_assert(offsetof(_SetupConfig, rescan_option) == 11383);
static_assert(offsetof(_SetupConfig, names_as_written) == 11385);
static_assert(offsetof(_SetupConfig, domain) == 11387);
static_assert(offsetof(_SetupConfig, log_mask) == 11702);
static_assert(offsetof(_SetupConfig, further_dir_11704) == 11704);
static_assert(offsetof(_SetupConfig, checksum) == kConfigChecked);

// Fills an all-zero record with the values of a new configuration, the modem block
// of line 0 included; the checksum is left to the writer.
void set_default_config(_SetupConfig& config);

// The block checksum of the record's first 12330 bytes.
std::uint16_t config_checksum(const _SetupConfig& config);
// Writes the checksum text ("%04X" and a NUL) at its place, as the last step of a save.
void stamp_config_checksum(_SetupConfig& config);
// The value of the stored checksum text; false when it is not four hexadecimal digits.
bool stored_config_checksum(const _SetupConfig& config, std::uint16_t& value);

// The main address numbers, zeroed and parsed afresh from the main address text;
// missing parts stay 0.
void parse_main_address(_SetupConfig& config);
