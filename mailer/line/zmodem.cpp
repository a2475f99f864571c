// The Zmodem object: construction, report lines, the frame trace, timer and result line.
#include "mailer/line/zmodem.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "mailer/core/schedule.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/transfer_window.h"
#include "mailer/line/zmodem_internal.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

// Sets up and tears down a Zmodem batch and gives the transfer code its reporting, timing and
// cancelling. The constructor works out the block limits, then opens the transfer window and the
// chat and installs the chat hook; the destructor undoes this. Report lines are formatted in one
// place, go to the window and, if they carry a marker, to the log. StartTimer must run before a
// file's data, since zeff turns that start time into the duration behind its rate.
std::int16_t transfer_abort = 0;
std::int16_t transfer_skip = 0;
char receive_directory[kZmodemPathSize] = {};

namespace {

void chat_hook_entry() { classZmodem::DoChatWindow(); }

}  // namespace

classZmodem::classZmodem(short direction) {
  // Ten CANs followed by ten backspaces. The rest of the array is zero, and send_cancel relies on
  // that to find the length of 20 with strlen.
  std::memset(cancel_, CAN, 10);
  std::memset(cancel_ + 10, 0x08, 10);
  file_path_.reset(new (std::nothrow) char[kZmodemPathSize]());
  data_.reset(new (std::nothrow) std::uint8_t[kZmodemDataBuffer]());
  transfer_abort = 0;
  zmodem_chat = ZmodemChat{};
  zmodem_chat.on = true;
  zmodem_chat.event_allows = event_table[current_event()].chat != 0;

  const long rate = static_cast<long>(connect_rate);
  // 256 bytes for each full 300 bps: 2400 gives 2048 and 9600 gives 8192. Faster lines are cut to
  // kZmodemMaxBlock, and the max_block option can lower the limit further.
  long maximum = rate >= 300 ? (rate / 300) * 256 : 128;
  if (maximum > kZmodemMaxBlock) maximum = kZmodemMaxBlock;
  const long maxlen = options.max_block > 0 ? options.max_block : kZmodemMaxBlock;
  if (maximum > maxlen) maximum = maxlen;
  if (block_len_ > maxlen) block_len_ = static_cast<unsigned short>(maxlen);
  if (remote.addresses[0]) {
    // Blocks over 1024 need all three: the permission for this address, the remote's zedzap flag
    // and our own setting.
    const bool big = (session_permissions(remote.addresses) & PERM_BIG_BLOCKS) && remote.zedzap &&
                     cfg.large_zmodem_blocks;
    if (!big && maximum > 1024) maximum = 1024;
  } else {
    maximum = 1024;
  }
  block_max_ = static_cast<unsigned short>(maximum);

  trw_open(GetResource(direction == 1 ? "ZRCVWINTIT" : "ZSNCWINTIT"), "", direction == 1);
  m_xon_disable();
  OpenChatWindow();
  chat_hook = chat_hook_entry;
  zmodem_chat.sending = false;
}

classZmodem::~classZmodem() {
  frames_.reset();
  file_.reset();
  CloseChatWindow();
  trw_close();
  chat_hook = nullptr;
  zmodem_chat.sending = false;
}

void classZmodem::set_attention(const char* text) {
  // strncpy adds no terminator when the text fills the space, so the next line sets one; at most
  // 32 characters are kept.
  std::strncpy(attn_, text, sizeof attn_ - 1);
  attn_[sizeof attn_ - 1] = '\0';
}

void classZmodem::trace(bool sent, const char* format, ...) {
  if (!options.log_frames) return;
  // The trace file is opened at the first traced frame, so each object that traces starts with its
  // own divider. If opening fails, the next call tries again.
  if (!frames_) {
    frames_.reset(plat::fopen_ci("Frames.dat", "a"));
    if (!frames_) return;
    std::fputs("--------------------\n", frames_.get());
  }
  char text[128];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (sent)
    std::fprintf(frames_.get(), "Sent: %s \n", text);
  else
    std::fprintf(frames_.get(), "%20sRcvd: %s \n", "", text);
  // Flushed after each line so that the trace is complete up to the last frame if the program
  // dies.
  std::fflush(frames_.get());
}

namespace {

// A report line: formatted, cut to the window's 127 characters, shown in the
// message or the status line, and logged with its marker unless that is 0.
void report(bool on_status, char marker, const char* format, va_list ap) {
  char text[128];
  std::vsnprintf(text, sizeof text, format, ap);
  if (on_status)
    trw_status(text);
  else
    trw_message(text);
  if (marker) log_line(text, marker);
}

}  // namespace

void classZmodem::zlog(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report(false, '*', format, ap);
  va_end(ap);
}

void classZmodem::zmessage(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report(false, 0, format, ap);
  va_end(ap);
}

void classZmodem::status(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report(true, 0, format, ap);
  va_end(ap);
}

void classZmodem::error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  report(false, '?', format, ap);
  va_end(ap);
}

long classZmodem::StartTimer() {
  timer_start_ = static_cast<long>(plat::clock().epoch());
  return timer_start_;
}

// Replaces the start time with the duration. After this, CurrentTimer and another StopTimer give
// meaningless values until StartTimer runs again.
long classZmodem::StopTimer() {
  timer_start_ = static_cast<long>(plat::clock().epoch()) - timer_start_;
  return timer_start_;
}

long classZmodem::CurrentTimer() {
  long s = static_cast<long>(plat::clock().epoch()) - timer_start_;
  // At least 1, so that callers can divide by it.
  return s < 1 ? 1 : s;
}

// Here direction 1 means sent, while in the constructor it means receiving. The rate counts only
// the bytes moved this time: a file resumed at 4000 and ended at 10000 after 3 seconds is logged
// with 10000b and 2000 CPS. The sent count is replaced for each file, the received count adds up.
void classZmodem::zeff(short direction) {
  long seconds = StopTimer();
  if (seconds <= 0) seconds = 1;
  const long bytes = end_pos_ - start_pos_;
  if (direction == 1)
    bytes_last_sent_ = bytes;
  else
    bytes_received_ += bytes;
  if (log_result_) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %s; %ldb, %d CPS", direction == 1 ? "Sent" : "Rcvd",
                  file_path_.get(), end_pos_, static_cast<int>(bytes / seconds));
    log_line(text, '*');
  }
}

void classZmodem::send_cancel(int times) {
  for (int i = 0; i < times; ++i)
    m_putblock(cancel_, static_cast<unsigned short>(std::strlen(cancel_)), 1, 0, nullptr);
}

void classZmodem::close_file() { file_.reset(); }

bool classZmodem::close_received_file() {
  if (!file_) return true;
  // The pointer is released first, so that the result of fclose can be read and the deleter does
  // not close the file again.
  FILE* f = file_.release();
  return std::fclose(f) == 0;
}

void classZmodem::set_received_time() {
  // A time of 0 leaves the file's own time as it is.
  if (file_time_ && file_path_[0]) utime_local(file_path_.get(), file_time_, file_time_);
}

// The operator's Esc or a hopeless offer: tell the other side and stop.
void classZmodem::local_abort_end(int cancels) {
  // Keeps zeff from logging a result line for the broken-off file.
  log_result_ = false;
  // Output still waiting is dropped first, so the cancel bytes do not queue behind file data.
  m_clearbuffer_out();
  m_xon_disable();
  m_cts_enable();
  send_cancel(cancels);
  qz_delay(500);
  // Also set by this deliberate stop, so a true value does not prove that the carrier dropped.
  line_lost_ = true;
}
