// A call placed for a task of the outbound queue: the number, the Modem Manager,
// the dial, the handshake, sending and receiving, and the booking of the result.
#include "mailer/line/dotask.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/daily_stats.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/message_box.h"
#include "mailer/core/zone_aka.h"
#include "mailer/line/call_handshake.h"
#include "mailer/line/com.h"
#include "mailer/core/line_state.h"
#include "mailer/line/modem.h"
#include "mailer/line/modem_mgr.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/session_transfer.h"
#include "mailer/line/session_work.h"
#include "mailer/line/zmodem.h"
#include "mailer/core/address.h"
#include "mailer/outbound/getphone.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/nodial.h"
#include "mailer/outbound/task_list.h"
#include "mailer/outbound/unpack.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "support/timers.h"

bool outgoing_session = false;
std::time_t transfer_start = 0;

namespace {

int unpacked_count = 0;

constexpr std::size_t kAddressListMax = 127;  // characters of the remote's list compared
constexpr int kManagerPauses = 20;            // command pauses after a Modem Manager string

void hold_current_task() {
  tasks->SetFlags(TASK_HOLD);
  tasks->ClearFlags(TASK_POLL | TASK_TIMED | TASK_CRASH);
  tasks->SetNotBefore(0);
}

// An unpublished number ("-Unpublished-") is never dialled.
bool unpublished(const char* phone) {
  for (const char* p = phone; *p; ++p)
    if (p[0] == '-' && std::toupper(static_cast<unsigned char>(p[1])) == 'U' &&
        std::toupper(static_cast<unsigned char>(p[2])) == 'N' &&
        std::toupper(static_cast<unsigned char>(p[3])) == 'P')
      return true;
  return false;
}

// Characters the modem takes in one command line after "AT": the least a Hayes
// modem must take.
constexpr std::size_t kModemCommandLine = 40;

// Characters of a modem string that reach the modem's command line: up to its
// first carriage return ('|' or '.'), without pauses and without a leading "AT".
std::size_t command_chars(const char* s) {
  if ((s[0] == 'A' || s[0] == 'a') && (s[1] == 'T' || s[1] == 't')) s += 2;
  std::size_t n = 0;
  for (; *s && *s != '|' && *s != '.'; ++s)
    if (*s != '~') ++n;
  return n;
}

// Room for the dial string between the modem block's dial prefix and suffix.
std::size_t dial_room() {
  const std::size_t used =
      command_chars(modem_block.dial_prefix) + command_chars(modem_block.dial_suffix);
  return used < kModemCommandLine ? kModemCommandLine - used : 0;
}

}  // namespace

bool dial_string_refused(const char* address, const char* dial) {
  const std::size_t room = dial_room();
  switch (check_dial_string(dial, room)) {
    case DialCheck::ok:
      return false;
    case DialCheck::bad_character:
      log_fmt('?', "Dial string for %s (%s) refused: \"%s\" holds characters that are not dialled",
              address, node_record.system_name, dial);
      return true;
    case DialCheck::too_long:
      log_fmt('?', "Dial string for %s (%s) refused: %d characters, the modem's command line takes %d",
              address, node_record.system_name, static_cast<int>(std::strlen(dial)),
              static_cast<int>(room));
      return true;
  }
  return true;
}

void unpack_session_netmail() { unpacked_count = options.no_unpack ? 1 : unpack_netmail(); }

int session_unpacked() { return unpacked_count; }

void choose_session_inbound(bool protected_session) {
  const char* dir = protected_session && cfg.secure_inbound_dir[0] ? cfg.secure_inbound_dir
                                                                   : cfg.inbound_dir;
  std::snprintf(receive_directory, sizeof receive_directory, "%s", dir);
}

void failed_call(_Task* task) {
  if (!task) return;
  nodial_add(task->address, node_record.phone);
  task->flags = static_cast<std::uint8_t>((task->flags | TASK_HOLD) &
                                          ~(TASK_POLL | TASK_TIMED | TASK_CRASH));
  task->not_before = 0;
  log_fmt(' ', GetResource("POLLOF"), GetResource("POLLOFUD"));
}

int called_node_present(const _Task* task) {
  if (!task) return 0;
  char wanted[kAddrTextSize];
  std::snprintf(wanted, sizeof wanted, "%s", addr_normalize(task->address));
  char list[kAddressListMax + 1];
  std::snprintf(list, sizeof list, "%.127s", remote.addresses);
  for (char* a = blank_token(list, " "); a; a = blank_token(nullptr, " ")) {
    if (std::strcmp(addr_normalize(a), wanted) == 0) return 1;
  }
  return 0;
}

int do_task() {
  _Task* task = tasks ? tasks->Current() : nullptr;
  if (!task) return SESSION_ABANDONED;
  char address[sizeof task->address];
  std::snprintf(address, sizeof address, "%s", task->address);

  delete_fileinfo();
  unpacked_count = 0;
  outgoing_session = true;
  send_file(nullptr, PROTO_END_BATCH);

  char dial[kDialSize] = "";
  if (!get_phone(address, dial, 1) || !dial[0] || unpublished(dial) ||
      unpublished(node_record.phone)) {
    message_box_timed(GetResource("ADDRNOTFOUND"), 5);
    hold_current_task();
    return SESSION_NOT_CALLED;
  }
  if (dial_string_refused(address, dial)) {
    hold_current_task();
    return SESSION_NOT_CALLED;
  }
  std::uint32_t manager = 0;
  const char* send = modem_manager_string(0, &manager);
  if (manager & MODEMMGR_NO_CALL) {
    hold_current_task();
    return SESSION_NOT_CALLED;
  }
  if (send && *send) {
    log_fmt('-', GetResource("SENDINGMODEMMGR"), send);
    modem_send_string(send);
    qz_delay(static_cast<std::uint32_t>(kManagerPauses) * modem_block.command_pause);
  }

  log_fmt('+', GetResource("CALLINGTO"), node_record.system_name, address, dial);
  const int dialled = dial_number(dial, DIAL_MAILER);
  switch (dialled) {
    case SESSION_COMPLETED:
      break;
    case SESSION_BUSY:
      tasks->IncBusyCount();
      cuelga();
      return dialled;
    case SESSION_NO_CARRIER:
    case SESSION_NO_DIAL_TONE:
    case SESSION_NO_ANSWER:
      cuelga();
      tasks->IncFailCount();
      return dialled;
    default:
      cuelga();
      return SESSION_ABANDONED;
  }

  // The call holds the line for a limited time, and a new day's bookkeeping waits
  // until it is over.
  DayRollOverHold hold;
  set_session_deadline(session_start ? session_start : plat::clock().epoch());
  transfer_start = plat::clock().epoch();
  use_zone_aka(address);
  std::snprintf(remote.main_address, sizeof remote.main_address, "%s", address);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", address);

  int result = SESSION_COMPLETED;
  if (!call_handshake()) {
    log_line(GetResource("UNABLEHANDSH"), '?');
    ++task->handshake_fail_count;
    failed_call(task);
    cuelga();
    result = SESSION_FAILED;
  } else if (!called_node_present(task)) {
    failed_call(task);
    cuelga();
    result = SESSION_FAILED;
  } else {
    remote.bytes_received = remote.bytes_sent = 0;
    if (remote.password_protected) log_line(GetResource("SESSWITHPASSWORD"), '-');
    choose_session_inbound(remote.password_protected != 0);
    create_insess_flag();
    // The task may be gone once its work went out.
    task = nullptr;
    if (!send_remote_work(false)) {
      result = SESSION_FAILED;
      outgoing_session = false;
    } else {
      send_file(nullptr, remote.protocol);
      send_file(nullptr, PROTO_END_BATCH);
      if (receive_files(remote.protocol) <= 0) {
        log_line(GetResource("BADTRANSFER"), '?');
        result = SESSION_FAILED;
        outgoing_session = false;
      }
    }
  }

  restore_main_aka();
  const long seconds = static_cast<long>(plat::clock().epoch() - session_start);
  remote.session_seconds = static_cast<std::uint16_t>(seconds > 0 ? seconds : 0);
  log_fmt('-', GetResource("TOTALBYTES"), static_cast<unsigned long>(remote.bytes_sent),
          static_cast<unsigned long>(remote.bytes_received));
  // A remote whose every address was refused leaves none: the node called, then.
  log_fmt('$', GetResource("MONEYTO"), remote.main_address[0] ? remote.main_address : address,
          remote.session_seconds / 60,
          remote.session_seconds % 60);
  // The other lines hear of the served work before the node is free for them:
  // once the markers go, a line with a stale task list could call it again.
  if (result == SESSION_COMPLETED) up_calls.signal_rescan_lines();
  delete_insess_flag();
  session_chat();
  cuelga();
  unpack_session_netmail();
  return result;
}
