// An answered session after its handshake accepted the remote: receive first,
// serve the remote's requests, send its work and the requested files, then book
// the session and act on the mail that came in.
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/daily_stats.h"
#include "mailer/core/fileinfo.h"
#include "mailer/core/globals.h"
#include "mailer/core/history.h"
#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
#include "mailer/line/com.h"
#include "mailer/line/dotask.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/core/line_state.h"
#include "mailer/line/procesfr.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/session_transfer.h"
#include "mailer/line/session_work.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/task_list.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

void save_last_inbound() {
  // Emptied first, so that nothing of the previous caller remains in a field.
  lastin_record = _LastSessionRecord{};
  put_session_text(lastin_record.system_name, remote.system_name, sizeof remote.system_name);
  put_session_text(lastin_record.sysop_name, remote.sysop, sizeof remote.sysop);
  put_session_text(lastin_record.location, remote.city, sizeof remote.city);
  put_session_text(lastin_record.address, short_address(remote.addresses));
  lastin_record.time = static_cast<std::uint32_t>(plat::clock().epoch());
  save_lastin();
}

// Sends the queue of requested files and ends the sending half; 1 when all of it
// went out.
int send_requested_files() {
  const char protocol = remote.protocol;
  unsigned long bytes = 0;
  for (const _SendQueueEntry* e = requested_files; e; e = e->next) {
    if (!e->path[0]) continue;
    const int r = send_file(e->path, protocol);
    if (r == SEND_SESSION_BROKEN) {
      send_file(nullptr, PROTO_END_BATCH);
      log_line(GetResource("BADTRANSFER"), '-');
      return 0;
    }
    plat::FileInfo info;
    // The size is looked up on disk after the file went out. A file that failed without breaking
    // the session adds nothing, and the queue goes on.
    if (r == SEND_OK && plat::file_info(e->path, info)) bytes += static_cast<unsigned long>(info.size);
  }
  // The close of the batch decides the result; a single file that failed above does not turn it to
  // 0.
  const int result = send_file(nullptr, protocol) == SEND_OK ? 1 : 0;
  send_file(nullptr, PROTO_END_BATCH);
  // Loaded just before the addition and saved at once, as another copy of the mailer may share the
  // counters.
  load_daily_stats();
  today_record.request_bytes += static_cast<std::uint32_t>(bytes);
  save_today();
  return result;
}

}  // namespace

int answer_session() {
  free_requested_files();
  send_file(nullptr, PROTO_END_BATCH);
  // Both address checks come before the last-caller record and the in-session flag are written, so
  // a refused remote leaves neither behind.
  if (!emsi_own_aka_check()) {
    log_line("AKA of this system", '?');
    cuelga();
    return 0;
  }
  if (!keep_entitled_addresses()) {
    log_line(kNoAddressAccepted, '?');
    cuelga();
    return 0;
  }
  delete_fileinfo();
  save_last_inbound();
  // From here on each way out has to delete the flag again, as the lost-carrier return below does.
  create_insess_flag();
  if (remote.password_protected) log_line(GetResource("SESSWITHPASSWORD"), '-');
  choose_session_inbound(remote.password_protected != 0);
  if (!m_dcd()) {
    log_line("Carrier lost", '?');
    delete_insess_flag();
    return 0;
  }

  send_file(nullptr, PROTO_END_BATCH);
  // Receiving comes first because the remote's requests arrive among its files.
  receive_files(remote.protocol);
  process_file_requests();
  int result = 0;
  if (send_remote_work(true)) result = send_requested_files();

  if (tasks) {
    // Reads the paths from the queue, so it has to run before the queue is freed.
    for (const _SendQueueEntry* e = requested_files; e; e = e->next) {
      log_fmt('/', "Borrando %s de %s", e->path, remote.main_address);
      if (tasks->Find(remote.main_address, 0)) tasks->RemoveFile(e->path);
    }
  }
  free_requested_files();

  const long seconds = static_cast<long>(plat::clock().epoch() - session_start);
  // A clock set back during the session would give a negative time, which is booked as 0. A
  // session of 754 seconds is logged below as 12 and 34.
  remote.session_seconds = static_cast<std::uint16_t>(seconds > 0 ? seconds : 0);
  log_fmt('-', GetResource("TOTALBYTES"), static_cast<unsigned long>(remote.bytes_sent),
          static_cast<unsigned long>(remote.bytes_received));
  log_fmt('$', GetResource("MONEYFROM"), remote.main_address, remote.session_seconds / 60,
          remote.session_seconds % 60);
  delete_insess_flag();
  log_inbound_history();
  up_calls.signal_rescan_lines();

  session_chat();
  // The line is given up before the mail is unpacked, since that work needs no carrier.
  cuelga();
  const int received = read_fileinfo();
  unpack_session_netmail();
  run_mail_hooks(received, session_unpacked());
  up_calls.saver_activity();
  // Tells how the sending half went; mail that came in has been handled even when this is 0.
  return result;
}
