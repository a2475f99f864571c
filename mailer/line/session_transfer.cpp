// The transfer engines of a session: receiving a batch, sending one file of a
// batch at a time, and raw sending; FILEINFO lists what came in.
#include "mailer/line/session_transfer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/fatal.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"
#include "ventanas/ventana.h"

namespace {

constexpr unsigned short kRawBlock = 1023;  // bytes per write of a raw send

// What the sending side keeps from one call to the next within a batch.
struct SendingState {
  std::unique_ptr<classZmodem> sender;
  bool first = true;      // the next file opens the batch
  bool file_sent = false; // a file went through the sender in this batch
  plat::FilePtr fileinfo;
};
SendingState sending;

// Window painting on for a transfer, as it was afterwards.
class ScreenOutputOn {
 public:
  ScreenOutputOn() : was_(ventana::w_active(1)) {}
  ~ScreenOutputOn() { ventana::w_active(was_); }
  ScreenOutputOn(const ScreenOutputOn&) = delete;
  ScreenOutputOn& operator=(const ScreenOutputOn&) = delete;

 private:
  int was_;
};

// FILEINFO opened for appending; no list means no session can be booked.
plat::FilePtr open_fileinfo() {
  const char* path = fileinfo_path();
  plat::FilePtr f(plat::fopen_ci(path, "a"));
  if (!f) {
    char text[256];
    std::snprintf(text, sizeof text, GetResource("UNABLETOOPEN"), path,
                  plat::path_error(path).c_str());
    fatal_error(text, 63);
  }
  return f;
}

void no_engine() { log_line("Fatal: Error allocating buffers", '?'); }

}  // namespace

const char* fileinfo_path() {
  static char path[300];
  std::snprintf(path, sizeof path, "%sFILEINFO.%s", cfg.packets_dir, task_ext[EXT_NOW]);
  return path;
}

void delete_fileinfo() { plat::unlink_ci(fileinfo_path()); }

int receive_files(char protocol) {
  ScreenOutputOn screen;
  plat::FilePtr list = open_fileinfo();
  int result = 0;
  if (protocol == PROTO_ZMODEM) {
    std::unique_ptr<classZmodem> z(new (std::nothrow) classZmodem(1));
    if (!z) {
      no_engine();
      return 0;
    }
    // The remote's main address comes first.
    std::string first(remote.addresses, strnlen(remote.addresses, sizeof remote.addresses));
    first.erase(0, first.find_first_not_of(' '));
    z->set_partial_owner(first.substr(0, first.find(' ')).c_str());
    result = z->Receive(nullptr, list.get());
    remote.bytes_received += static_cast<std::uint32_t>(z->bytes_received());
  } else {
    no_engine();
  }
  return result;
}

int send_file(const char* path, char protocol) {
  if (!sending.fileinfo) sending.fileinfo = open_fileinfo();
  switch (protocol) {
    case PROTO_END_BATCH:
      sending.first = true;
      sending.file_sent = false;
      sending.sender.reset();
      sending.fileinfo.reset();
      return SEND_OK;
    case PROTO_RAW:
      return send_raw_file(path);
    case PROTO_ZMODEM:
      break;
    default:
      // No engine: nothing went out, so nothing may count as sent.
      no_engine();
      return SEND_NOT_SENT;
  }
  if (!sending.sender) {
    sending.sender.reset(new (std::nothrow) classZmodem(0));
    if (!sending.sender) {
      no_engine();
      return SEND_SESSION_BROKEN;
    }
  }
  classZmodem& z = *sending.sender;
  if (path && *path) {
    short r = z.Send(path, sending.first ? 1 : 0, 0);
    sending.first = false;
    sending.file_sent = true;
    if (r == SEND_OK) remote.bytes_sent += static_cast<std::uint32_t>(z.bytes_last_sent());
    return r;
  }
  short r = z.Send("", sending.file_sent ? 0 : 1, 1);
  sending.first = true;
  sending.sender.reset();
  return r;
}

int send_raw_file(const char* path) {
  ScreenOutputOn screen;
  plat::FilePtr f(path && *path ? plat::fopen_ci(path, "rb") : nullptr);
  if (!f) {
    win_beep();
    return 0;
  }
  std::unique_ptr<ventana> box(new (std::nothrow) ventana(20, 1, nullptr, nullptr, 0x07));
  if (box) box->w_showw(30, 12);
  m_xon_enable();
  char buffer[kRawBlock];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0)
    m_putblock(buffer, static_cast<unsigned short>(n), 0, 0, nullptr);
  m_xon_disable();
  return 1;
}
