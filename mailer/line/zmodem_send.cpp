// The sending half of Zmodem: the offer, the data stream, the reverse channel, ZFIN.
#include <cerrno>
#include <cstring>
#include <new>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
#include "mailer/line/com.h"
#include "support/crc.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/transfer_window.h"
#include "mailer/line/zmodem.h"
#include "mailer/line/zmodem_internal.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

constexpr short kReadOn = -100;  // a header that settles nothing yet
constexpr std::int64_t kSilenceMs = 100;     // the quiet before ZFIN
constexpr std::int64_t kDrainLimitMs = 5000;  // the longest drain before ZFIN
constexpr std::size_t kSendReadBuffer = 64 * 1024;

// The bytes that end a hex header: CR, LF (either with the high bit) and XON.
bool header_tail(int c) {
  switch (c & 0x7F) {
    case 0x0D:
    case 0x0A:
    case XON:
      return true;
    default:
      return false;
  }
}

// Minutes and seconds as the window shows a duration.
void format_duration(char* out, std::size_t size, long seconds) {
  if (seconds < 0) seconds = 0;
  std::snprintf(out, size, "%hu:%02hu", static_cast<unsigned short>(seconds / 60),
                static_cast<unsigned short>(seconds % 60));
}

}  // namespace

void classZmodem::show_rates(long size, long position) {
  long cps = (position - start_pos_) / CurrentTimer();
  cps_ = static_cast<unsigned short>(cps);
  trw_set_cps(static_cast<unsigned long>(cps_));
  long speed = cps_ ? cps_ : static_cast<long>(connect_rate) / 10;
  if (speed <= 0) speed = 1;
  char left[16];
  format_duration(left, sizeof left, (size - position) / speed);
  trw_show_time_left(left);
}

short classZmodem::Send(const char* path, short first, short last) {
  if (!m_dcd() || !data_) return 2;
  if (first) {
    PackLongIntoHeader(0);
    SendHexHeader(4, ZRQINIT, tx_hdr_);
    if (GetRinitHeader() != 0) return 2;
    last_sent_pos_ = -1;
  }
  if (transfer_abort) {
    log_result_ = false;
    m_clearbuffer_out();
    m_xon_disable();
    m_cts_enable();
    send_cancel(1);
    qz_delay(500);
    close_file();
    return 2;
  }
  if (!path || !*path) {
    if (last) SendZFIN();
    close_file();
    return 0;
  }
  log_result_ = true;
  position_ = 0;
  const short r = SendSingleFile(path);
  if (!m_dcd()) {
    log_line(GetResource("CARRIERLOST"), '?');
    m_clearbuffer_in();
    m_clearbuffer_out();
    close_file();
    return 2;
  }
  if (transfer_abort) {
    log_result_ = false;
    m_clearbuffer_out();
    m_xon_disable();
    m_xon_enable();
    m_cts_enable();
    send_cancel(1);
    qz_delay(500);
    close_file();
    return 2;
  }
  switch (r) {
    case 2:
      log_line(GetResource("ZSESSABORT"), '?');
      cuelga();
      close_file();
      return 2;
    case 0:
      ++files_sent_;
      zeff(1);
      close_file();
      return 0;
    case 1:
      close_file();
      return 1;
    case 3:
      return 3;
    default:
      if (last) SendZFIN();
      close_file();
      return 0;
  }
}

// Reads the line after an unseen offer until a header starts (1) or it falls silent (0).
short classZmodem::offer_drain() {
  for (;;) {
    int c = m_getchar(50);
    if (c < 0 || c == 0) return 0;
    if (c == ZPAD) return 1;
  }
}

short classZmodem::SendSingleFile(const char* path) {
  bytes_last_sent_ = 0;
  receiver_waits_ = false;
  if (transfer_abort || !m_dcd()) return 2;
  m_xon_disable();
  m_xon_enable();
  m_cts_enable();
  std::snprintf(file_path_.get(), kZmodemPathSize, "%s", path);

  file_.reset(plat::fopen_regular_ci(path));
  if (!file_) {
    const int e = errno;
    if (e == EINVAL || e == EISDIR) {
      zlog(GetResource("ISATTY"), path);
      return 1;
    }
    zlog(GetResource("ZOPENERROR"), e, path, plat::path_error(path).c_str());
    return 3;
  }
  // Blocks go out at up to 8 KB: reads of 64 KB spare the system calls of 4 KB ones.
  if (!send_buffer_) send_buffer_.reset(new (std::nothrow) char[kSendReadBuffer]);
  if (send_buffer_) std::setvbuf(file_.get(), send_buffer_.get(), _IOFBF, kSendReadBuffer);
  eof_ = false;
  std::fseek(file_.get(), 0, SEEK_END);
  file_size_ = std::ftell(file_.get());
  std::fseek(file_.get(), 0, SEEK_SET);
  position_ = 0;
  zlog(GetResource("ZSENDINGF"), path, file_size_);
  long size_unused = 0;
  if (!stat_local(path, size_unused, file_time_)) file_time_ = 0;

  // Only the base name goes out: a receiver may act on a path.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  auto* info_buf = reinterpret_cast<char*>(data_.get());
  std::memset(info_buf, 0, 512);
  std::snprintf(info_buf, 128, "%s", name);
  const std::size_t name_len = std::strlen(info_buf);
  const int tail = std::snprintf(info_buf + name_len + 1, 256, "%ld %lo 0 0 0 0", file_size_,
                                 static_cast<unsigned long>(file_time_));
  const auto info_len = static_cast<short>(name_len + 1 + tail);

  trw_show_file_name(path);
  trw_show_file_time(file_time_);
  char size_text[24];
  std::snprintf(size_text, sizeof size_text, "%ld", file_size_);
  trw_show_size(size_text);
  trw_show_location(short_address(remote.addresses));
  trw_show_progress(0, 0);
  char estimate[16];
  const long rate = static_cast<long>(connect_rate) > 0 ? static_cast<long>(connect_rate) : 1;
  format_duration(estimate, sizeof estimate, file_size_ * 10 / rate);
  trw_show_time_left(estimate);
  StartTimer();
  start_pos_ = 0;

  int tries = 0;
  int timeouts = 0;
  enum { OFFER, COUNT, READ } step = OFFER;
  short h = 0;
  for (;;) {
    if (step == OFFER) {
      if (tries >= 3 && tries % 2 == 0) {
        PackLongIntoHeader(0);
        SendHexHeader(4, ZRQINIT, tx_hdr_);
        if (GetRinitHeader() != 0) return 2;
      }
      PackLongIntoHeader(0);
      SendBinaryHeader(4, ZFILE, tx_hdr_);
      last_frame_sent_ = ZFILE;
      SendDataFrame(data_.get(), info_len, ZCRCW);
      step = COUNT;
    }
    if (step == COUNT) {
      if (++tries >= 10) {
        log_line("ZSend: Remote didn't init", '?');
        local_abort_end(3);
        return 2;
      }
      step = READ;
    }
    h = ReadHeader(rx_hdr_);
    if (transfer_abort) {
      log_line(GetResource("ZSESSLOCALABORT"), '?');
      local_abort_end(3);
      return 2;
    }
    if (!m_dcd()) return 2;
    DoChatWindow();
    switch (h) {
      case ZM_TIMEOUT:
        ++timeouts;
        zmessage(GetResource("ZERRORTOUT"), timeouts);
        if (timeouts > static_cast<int>(cfg.zmodem_retries)) return 2;
        step = OFFER;
        break;
      case ZRINIT:
        step = offer_drain() ? COUNT : OFFER;
        break;
      case ZSKIP:
        zlog(GetResource("REMOTESKIP"), file_path_.get());
        log_result_ = false;
        close_file();
        start_pos_ = end_pos_ = 0;
        return 0;
      case ZABORT:
      case ZCAN:
        transfer_abort = 1;
        return 2;
      case ZRPOS:
        if (!position_in_file()) return 1;
        if (std::fseek(file_.get(), header_pos_, SEEK_SET) != 0) return 2;
        position_ = ack_pos_ = start_pos_ = header_pos_;
        last_zrpos_ = furthest_zrpos_ = header_pos_;
        zrpos_repeats_ = 0;
        if (header_pos_) zlog(GetResource("ZRESUMING"), header_pos_);
        return SendFileContents();
      case ZCRC: {
        m_clearbuffer_out();
        const long asked = UnpackHeaderIntoLong(rx_hdr_);
        if (asked != file_crc_length_) {
          std::uint32_t crc = 0xFFFFFFFFu;
          long count = asked;
          std::rewind(file_.get());
          int c;
          while ((c = std::getc(file_.get())) != EOF) {
            if (--count == 0) break;
            crc = crc32_update(crc, static_cast<std::uint8_t>(c));
          }
          file_crc_ = ~crc;
          file_crc_length_ = asked;
          std::rewind(file_.get());
        }
        PackLongIntoHeader(static_cast<long>(file_crc_));
        SendBinaryHeader(4, ZCRC, tx_hdr_);
        good_blocks_ = 0;
        ++errors_;
        step = COUNT;
        break;
      }
      case ZFIN:
      default:
        step = OFFER;
        break;
    }
  }
}

short classZmodem::SendFileContents() {
  errors_ = 0;
  good_blocks_ = 0;
  trw_lamp(LAMP_TX, 0);
  trw_lamp(LAMP_RX, 0);
  trw_lamp(LAMP_ER, 0);
  trw_lamp(LAMP_WT, 0);
  constexpr short kGoOn = -1;
  constexpr short kNewFrame = -2;

  // Acts on a header from the reverse channel: 0 the file is done, 1 it failed, else go on.
  auto decide = [&](short type) -> short {
    switch (type) {
      case ZRINIT:
        if (eof_) {
          close_file();
          return 0;
        }
        UncorkTransmitter();
        m_putchar(XON);
        return kGoOn;
      case ZSKIP:
        close_file();
        end_pos_ = position_;
        return 0;
      case ZRPOS:
        m_clearbuffer_in();
        return kGoOn;
      case ZACK:
      case ZCHDATA:
        return kGoOn;
      case ZM_TIMEOUT:
        UncorkTransmitter();
        m_putchar(XON);
        return kGoOn;
      default:
        close_file();
        return 1;
    }
  };

  // Chat while the receiver owes us an answer is welcome; chat instead of it holds
  // the line, and counts toward the retry limit.
  auto too_much_chat = [&](int& chats) {
    if (++chats <= static_cast<int>(cfg.zmodem_retries)) return false;
    log_line(GetResource("ZTOOMUCHRETRYS"), '*');
    close_file();
    trw_lamp(LAMP_WT, 0);
    return true;
  };

  // Waits for the receiver's word and acts on it.
  auto sync = [&]() -> short {
    short h = SyncWithReceiver(1);
    int chats = 0;
    while (h == ZCHDATA) {
      if (too_much_chat(chats)) return 1;
      read_chat_frame();
      h = SyncWithReceiver(1);
    }
    return decide(h);
  };

  // Looks at what waits on the reverse channel: 0 or 1 ends the file; kNewFrame when a
  // header cut the frame short; kGoOn when nothing came but chat.
  auto look_back = [&]() -> short {
    short result = kGoOn;
    while (m_char_ready()) {
      int c = m_getchar(10);
      if (c != CAN && c != ZPAD) continue;
      short h = ReadHeader(rx_hdr_);
      if (h == ZCHDATA) {
        read_chat_frame();
        continue;
      }
      m_clearbuffer_in();
      m_clearbuffer_out();
      UncorkTransmitter();
      m_putchar(XON);
      SendDataFrame(data_.get(), 0, ZCRCE);
      ++errors_;
      good_blocks_ = 0;
      h = ProcessBack(h);
      if (h == -1) return 1;
      if (h == ZRINIT || h == ZSKIP) {
        end_pos_ = position_;
        return 0;
      }
      short d = decide(h);
      if (d >= 0) return d;
      result = kNewFrame;
    }
    return result;
  };

  // The end of the stream after a local abort or a lost line.
  auto give_up = [&](bool aborted) -> short {
    if (aborted) log_line(GetResource("ZSESSLOCALABORT"), '?');
    m_clearbuffer_out();
    m_xon_disable();
    send_cancel(1);
    if (aborted) {
      // The output draining posts no news.
      FastTurn fast;
      std::int32_t deadline = timer_set(200);
      while (m_outfull() > 1 && m_dcd() && !timer_expired(deadline)) idle_hook();
    }
    close_file();
    trw_lamp(LAMP_WT, 0);
    return 1;
  };

  for (;;) {
    // Before a frame: the receiver may have something to say.
    if (m_char_ready() > 1) {
      short d = sync();
      if (d >= 0) return d;
    }
    short d = look_back();
    if (d >= 0) return d;

    PackLongIntoHeader(position_);
    SendBinaryHeader(4, ZDATA, tx_hdr_);
    last_frame_sent_ = ZDATA;
    last_sent_pos_ = position_;
    long window = rx_buflen_;

    bool new_frame = false;
    while (!new_frame) {
      if (transfer_abort) return give_up(true);
      if (!m_dcd()) return give_up(false);

      // The block grows after ten good ones and shrinks after an error.
      if (good_blocks_ >= 10) {
        good_blocks_ = 0;
        if (block_len_ < block_max_) {
          unsigned doubled = block_len_ * 2u;
          block_len_ = static_cast<unsigned short>(doubled > block_max_ ? block_max_ : doubled);
        }
      } else {
        ++good_blocks_;
      }
      if (errors_) {
        errors_ = 0;
        good_blocks_ = 0;
        if (block_len_ > block_min_) block_len_ = static_cast<unsigned short>(block_len_ / 2);
      }
      if (block_len_ > 512 && chat_active_recently()) {
        block_len_ = 512;
        good_blocks_ = 0;
      }

      const std::size_t n = std::fread(data_.get(), 1, block_len_, file_.get());
      if (n < block_len_ && position_ + static_cast<long>(n) < file_size_) {
        zlog(GetResource("FILEREADERROR1"), position_ + static_cast<long>(n));
        zlog(GetResource("FILEREADERROR2"), static_cast<long>(block_len_), static_cast<long>(n));
      }
      short end = ZCRCG;
      bool chat_due = false;
      if (n < block_len_) {
        eof_ = true;
        end = ZCRCE;
      } else if (rx_buflen_) {
        window -= static_cast<long>(n);
        if (window <= 0) end = ZCRCW;
      } else if (zmodem_chat.outgoing_length > 0) {
        end = options.wait_chat ? ZCRCW : ZCRCE;
        chat_due = true;
      }
      SendDataFrame(data_.get(), static_cast<short>(n), end);
      position_ += static_cast<long>(n);
      trw_show_progress(position_, block_len_);
      show_rates(file_size_, position_);
      if (eof_) zmessage(GetResource("ZWAITACK"));

      if (chat_due && zmodem_chat.outgoing_length > 0 && last_frame_sent_ != ZCHDATA) {
        send_chat_frame(options.wait_chat ? ZCRCW : ZCRCE);
        zmodem_chat.last_activity = plat::clock().epoch();
      }
      if (end == ZCRCW) {
        d = sync();
        if (d >= 0) return d;
        new_frame = true;
      } else if (chat_due) {
        new_frame = true;
      }
      d = look_back();
      if (d >= 0) return d;
      if (d == kNewFrame) new_frame = true;

      if (eof_ && !new_frame) {
        // The end of the file.
        trw_lamp(LAMP_WT, 1);
        trw_show_progress(position_, block_len_);
        show_rates(file_size_, position_);
        for (int eofs = 0;; ++eofs) {
          // A receiver that never takes the end holds the line no longer than one
          // that never answers.
          if (eofs > static_cast<int>(cfg.zmodem_retries)) {
            log_line(GetResource("ZTOOMUCHRETRYS"), '*');
            close_file();
            trw_lamp(LAMP_WT, 0);
            return 1;
          }
          PackLongIntoHeader(position_);
          SendBinaryHeader(4, ZEOF, tx_hdr_);
          last_frame_sent_ = ZEOF;
          end_pos_ = position_;
          short t;
          int chats = 0;
          do {
            t = ReadHeader(rx_hdr_);
            if (t != ZCHDATA) break;
            if (too_much_chat(chats)) return 1;
            read_chat_frame();
          } while (true);
          t = ProcessBack(t);
          if (t == ZRINIT) {
            trw_lamp(LAMP_WT, 0);
            return 0;
          }
          if (t == ZACK) continue;
          trw_lamp(LAMP_WT, 0);
          if (t == ZSKIP) {
            close_file();
            end_pos_ = position_;
            return 0;
          }
          if (t == ZRPOS) {
            m_clearbuffer_in();
            break;
          }
          close_file();
          return 1;
        }
        new_frame = true;
      }
    }
  }
}

// The receiver asks for data again from the header's position: ZRPOS, or -1 when it asks
// for the same place too often or the file cannot go there.
short classZmodem::back_to_zrpos() {
  if (!position_in_file()) return -1;
  // Asking again for data it was offered already gains the receiver nothing: a
  // repeat, whether of the same place or of places in turn.
  if (header_pos_ <= furthest_zrpos_) {
    if (zrpos_repeats_ >= 20) {
      log_line("Too many retrys; aborting", '*');
      transfer_abort = 1;
      return -1;
    }
    ++zrpos_repeats_;
  } else {
    furthest_zrpos_ = header_pos_;
    zrpos_repeats_ = 0;
  }
  last_zrpos_ = header_pos_;
  if (!file_ || std::fseek(file_.get(), header_pos_, SEEK_SET) != 0) return -1;
  eof_ = false;
  position_ = ack_pos_ = last_sent_pos_ = header_pos_;
  if (zrpos_repeats_)
    zmessage(GetResource("ZRESENDINGRETRY"), position_, static_cast<int>(zrpos_repeats_));
  else
    zmessage(GetResource("ZRESENDINGFROM"), position_);
  good_blocks_ = 0;
  ++errors_;
  return ZRPOS;
}

// A receiver's position outside the file is no place to send from: logged, false.
bool classZmodem::position_in_file() {
  if (header_pos_ >= 0 && header_pos_ <= file_size_) return true;
  char text[160];
  std::snprintf(text, sizeof text, "Receiver asked for %ld, beyond the %ld bytes of %.80s",
                header_pos_, file_size_, file_path_.get());
  log_line(text, '?');
  return false;
}

// One step of the reverse-channel loops: false once carrier is gone.
bool classZmodem::back_channel_step() {
  if (!m_dcd()) return false;
  idle_wait(1);
  DoChatWindow();
  return m_dcd() != 0;
}

// What a reverse-channel header settles: the result, or kReadOn for the next header.
// back: the rules of ProcessBack (ZRINIT closes the file, a ZACK behind the position
// restarts the error run, the retry limit is logged); else SyncWithReceiver's.
short classZmodem::settle_header(short type, bool back, bool at_once, int& errors) {
  switch (type) {
    case ZRINIT:
      if (back) close_file();
      receiver_waits_ = true;
      return type;
    case ZSKIP:
      close_file();
      return type;
    case ZACK:
      // Only an acknowledgement that moves on restarts the error run; one behind the
      // last is a repeat.
      if (header_pos_ <= ack_pos_ && !at_once && header_pos_ != position_) {
        ++errors;
        if (errors >= static_cast<int>(cfg.zmodem_retries)) {
          if (back) log_line(GetResource("ZTOOMUCHRETRYS"), '*');
          return -1;
        }
        return kReadOn;
      }
      ack_pos_ = header_pos_;
      if (at_once || ack_pos_ == position_) return ZACK;
      if (back) errors = 0;
      return kReadOn;
    case ZABORT:
    case ZFIN:
    case ZCAN:
      return -1;
    case ZRPOS:
      return back_to_zrpos();
    case ZCHDATA:
      return ZCHDATA;
    default:
      ++errors;
      zmessage(GetResource("ZGENERICERROR"), errors);
      if (errors >= static_cast<int>(cfg.zmodem_retries)) {
        if (back) log_line(GetResource("ZTOOMUCHRETRYS"), '*');
        return -1;
      }
      SendBinaryHeader(4, ZNAK, tx_hdr_);
      return kReadOn;
  }
}

short classZmodem::ProcessBack(short type) {
  int errors = 0;
  for (;;) {
    if (!back_channel_step()) return -1;
    const short r = settle_header(type, true, false, errors);
    if (r != kReadOn) return r;
    type = ReadHeader(rx_hdr_);
    m_clearbuffer_in();
    UncorkTransmitter();
    m_putchar(XON);
  }
}

short classZmodem::SyncWithReceiver(short at_once) {
  int errors = 0;
  for (;;) {
    if (!back_channel_step()) return -1;
    const short type = ReadHeader(rx_hdr_);
    UncorkTransmitter();
    m_putchar(XON);
    const short r = settle_header(type, false, at_once != 0, errors);
    if (r != kReadOn) return r;
  }
}

short classZmodem::GetRinitHeader() {
  for (int n = 1; n <= 10; ++n) {
    DoChatWindow();
    if (!m_dcd() || transfer_abort) return -1;
    if (n == 1)
      zmessage("Synchronizing with receiver");
    else
      zmessage("Synchronizing with receiver (%d)", n);
    const short type = ReadHeader(rx_hdr_);
    switch (type) {
      case ZRINIT:
        receiver_waits_ = true;
        send_crc32_ = (rx_hdr_[3] & CANFC32) != 0;
        rx_buflen_ = static_cast<unsigned short>(rx_hdr_[0] + 256 * rx_hdr_[1]);
        return 0;
      case ZCHALLENGE:
        std::memcpy(tx_hdr_, rx_hdr_, 4);
        SendHexHeader(4, ZACK, tx_hdr_);
        break;
      case ZCAN:
        return -1;
      case ZCOMMAND:
        PackLongIntoHeader(0);
        SendHexHeader(4, ZRQINIT, tx_hdr_);
        break;
      case ZRQINIT:
        if (rx_hdr_[3] == ZCOMMAND) break;
        [[fallthrough]];
      default:
        PackLongIntoHeader(0);
        SendHexHeader(4, ZRQINIT, tx_hdr_);
        SendHexHeader(4, ZNAK, tx_hdr_);
        break;
    }
  }
  return -1;
}

void classZmodem::SendZFIN() {
  // What still comes is dropped until the line has been quiet for a tenth of a
  // second, measured from the last byte rather than in whole ticks. A receiver
  // whose last word was ZRINIT waits for us: once the tail of that header is
  // taken there is nothing to wait for, unless other bytes come.
  plat::Clock& clock = plat::clock();
  const std::int64_t give_up = clock.monotonic_ms() + kDrainLimitMs;
  std::int64_t quiet_since = clock.monotonic_ms();
  bool waits = receiver_waits_;
  while (m_dcd()) {
    const std::int64_t now = clock.monotonic_ms();
    const int c = m_getchar();
    if (c >= 0) {
      if (!header_tail(c)) waits = false;
      quiet_since = now;
      if (now >= give_up) break;
      continue;
    }
    if (waits || now - quiet_since >= kSilenceMs || now >= give_up) break;
    idle_wait(static_cast<std::uint32_t>(quiet_since + kSilenceMs - now));
  }
  const std::int32_t deadline = timer_set(10);
  for (;;) {
    if (!m_dcd() || timer_expired(deadline)) return;
    PackLongIntoHeader(0);
    SendHexHeader(4, ZFIN, tx_hdr_);
    short type;
    do {
      type = ReadHeader(rx_hdr_);
    } while (type == ZRINIT && m_dcd() && !timer_expired(deadline));
    if (type == ZFIN) {
      m_putchar('O');
      m_putchar('O');
      return;
    }
    if (type == ZCAN || type < 0) return;
  }
}
