// The receiving half of Zmodem: the batch, the file loop, one file's data, the closing.
#include <cerrno>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/idle.h"
#include "mailer/core/log.h"
#include "mailer/line/com.h"
#include "mailer/line/transfer_window.h"
#include "mailer/line/zmodem.h"
#include "mailer/line/zmodem_internal.h"
#include "platform/paths.h"
#include "support/lang.h"
#include "support/timers.h"

namespace {

// A received file-information subpacket ends in two NULs, whatever the sender put there.
void terminate_information(std::uint8_t* data, short length) {
  // A negative length counts as an empty subpacket. The NULs land after the counted bytes, so the
  // buffer must have room for length + 2.
  if (length < 0) length = 0;
  data[length] = 0;
  data[length + 1] = 0;
}

}  // namespace

short classZmodem::Receive(const char* /*text*/, FILE* list) {
  list_ = list;
  batch_finished_ = false;
  partials_offered_.clear();
  const short r = receive_batch();
  // Only a ZFIN from the sender sets batch_finished_. After a broken batch some files may not have
  // been offered yet, so partials without an offer are left alone for a later resume.
  if (batch_finished_) remove_unoffered_packet_partials();
  return r;
}

// Gives -1 without carrier or buffer, or on an abort while synchronizing; ackbibi's 15 or 0 when
// that stage ends in ZFIN or a timeout; 1 when the batch ran to its end; and 0 after the cancel
// sequence has gone out.
short classZmodem::receive_batch() {
  if (!m_dcd() || !data_) {
    log_line("Carrier lost", '?');
    return -1;
  }
  bytes_received_ = 0;
  header_pos_ = 0;
  zmodem_remove_stale_partials(receive_directory);
  const std::int32_t deadline = timer_set(20);
  bool offered = false;
  for (;;) {
    DoChatWindow();
    if (!m_dcd() || transfer_abort) return -1;
    PackLongIntoHeader(0);
    // Bytes 0 and 1 stay zero. The sending half reads them as the receiver's buffer length, and
    // zero lets it stream without stopping for a window. The capability flags belong in byte 3.
    tx_hdr_[3] = ZRINIT_FLAGS;
    SendHexHeader(4, ZRINIT, tx_hdr_);
    zmessage("Synchronizing with sender");
    const short type = ReadHeader(rx_hdr_);
    if (type == ZFIN) batch_finished_ = true;
    // A timeout closes the session the same way as ZFIN but leaves batch_finished_ false, so no
    // partials are removed for it.
    if (type == ZM_TIMEOUT || type == ZFIN) return ackbibi();
    if (type == ZFILE) {
      last_header_type_ = ZFILE;
      const short end = ReadDataFrame(data_.get(), kZmodemMaxBlock);
      trace(false, "  |-  ZFrame %d", end);
      // Only a subpacket ending in ZCRCW is taken as an offer. Any other ending is answered with
      // ZNAK, and the next turn sends ZRINIT again.
      if (end == ZCRCW) {
        terminate_information(data_.get(), rx_len_);
        offered = true;
        break;
      }
      PackLongIntoHeader(0);
      SendHexHeader(4, ZNAK, tx_hdr_);
    }
    if (timer_expired(deadline)) break;
    idle_wait(1);
  }
  reply_type_ = ZRINIT;
  // 4 is WakeUpSender's value for an offer waiting in data_, so an offer already read above goes
  // straight to ReceiveFiles.
  short r = 4;
  if (!offered) {
    r = WakeUpSender(1);
    if (r == 0 || r == 15) return 1;
  }
  // ReceiveFiles gives 0 only when the sender ended the batch. Every other result falls through to
  // the cancel sequence below.
  if (r == 4 && ReceiveFiles() == 0) return 1;

  m_putblock(cancel_, static_cast<unsigned short>(std::strlen(cancel_)), 1, 0, nullptr);
  qz_delay(500);
  if (transfer_abort) log_result_ = false;
  close_file();
  return 0;
}

// Sends reply_type_ for up to 16 rounds and reads headers until one settles the matter: 4 for an
// offer left in data_, 15 when the sender is done, 0 when the rounds run out, -1 on lost carrier,
// abort or deadline. While first is set, unlisted headers are passed over without repeating the
// reply; a ZRQINIT clears it.
short classZmodem::WakeUpSender(short first) {
  const std::int32_t deadline = timer_set(60);
  trw_lamp(LAMP_WT, 1);
  auto leave = [](short r) {
    trw_lamp(LAMP_WT, 0);
    return r;
  };
  for (int round = 0; round < 16; ++round) {
    PackLongIntoHeader(0);
    tx_hdr_[3] = ZRINIT_FLAGS;
    SendHexHeader(4, reply_type_, tx_hdr_);
    // A skip answers one offer only. Repeating it in a later round could refuse the next file, so
    // the reply falls back to ZRINIT once it is sent.
    if (reply_type_ == ZSKIP) reply_type_ = ZRINIT;
    bool next_round = false;
    while (!next_round) {
      const short type = ReadHeader(rx_hdr_);
      if (!m_dcd()) return leave(-1);
      if (transfer_abort) {
        log_line(GetResource("ZSESSLOCALABORT"), '?');
        local_abort_end(1);
        return leave(-1);
      }
      if (timer_expired(deadline)) return leave(-1);
      switch (type) {
        case ZM_TIMEOUT:
          next_round = true;
          break;
        case ZRQINIT:
          first = 0;
          next_round = true;
          break;
        case ZRINIT:
          return leave(15);
        case ZFIN:
          batch_finished_ = true;
          AckZFIN();
          return leave(15);
        case ZCAN:
          transfer_abort = 1;
          return leave(-1);
        case ZSINIT:
          if (first) break;
          {
            std::uint8_t attn[40] = {};
            last_header_type_ = ZSINIT;
            const short end = ReadDataFrame(attn, 32);
            if (end == ZCRCW) {
              // At most 32 bytes are read into the zeroed array, so this NUL bounds even a string
              // that fills them all.
              attn[32] = 0;
              set_attention(reinterpret_cast<const char*>(attn));
              PackLongIntoHeader(1);
              SendHexHeader(4, ZACK, tx_hdr_);
            } else {
              PackLongIntoHeader(0);
              SendHexHeader(4, ZNAK, tx_hdr_);
            }
          }
          break;
        case ZFILE: {
          last_header_type_ = ZFILE;
          const short end = ReadDataFrame(data_.get(), kZmodemMaxBlock);
          if (end == ZCRCW) {
            terminate_information(data_.get(), rx_len_);
            return leave(4);
          }
          PackLongIntoHeader(0);
          SendHexHeader(4, ZNAK, tx_hdr_);
          break;
        }
        case ZEOF:
          end_pos_ = header_pos_;
          // After a finished file, a repeated ZEOF means the sender has not seen our ZRINIT, so a
          // new round sends it again.
          if (!first) next_round = true;
          break;
        case ZCOMPL:
          break;
        default:
          if (!first) next_round = true;
          break;
      }
    }
  }
  if (transfer_abort) {
    log_line(GetResource("ZSESSLOCALABORT"), '?');
    local_abort_end(3);
    return leave(-1);
  }
  return leave(0);
}

// Expects an offer already in data_. Each finished (11) or skipped (5) file is followed by
// WakeUpSender, which must bring the next offer into data_ before the loop goes round.
short classZmodem::ReceiveFiles() {
  while (m_dcd()) {
    StartTimer();
    start_pos_ = 0;
    log_result_ = true;
    const short r = ReceiveSingleFile();
    // ReceiveSingleFile closes the file itself only on ZSKIP and a matching ZEOF; this call covers
    // its other exits.
    const bool closed_ok = close_received_file();
    // Only complete files that also closed well are listed. The flush puts each name on record at
    // once, even if the session breaks during the next file.
    if (list_ && r == 11 && closed_ok) {
      std::fprintf(list_, "%s\n", file_path_.get());
      std::fflush(list_);
    }
    if (r == 11) zeff(0);
    if (r == 5 || r == 11) {
      const short w = WakeUpSender(0);
      if (w == 4) continue;
      if (w == 15) return 0;
      return -1;
    }
    return r;
  }
  return -1;
}

void classZmodem::show_receive_progress() {
  trw_show_progress(position_, rx_len_);
  show_rates(file_size_, position_);
}

// Returns 11 for a complete file, 5 for a skipped one and -1 for a failure that ends the batch.
// The outer loop sends ZRPOS, the inner one reads headers, and the innermost takes the subpackets
// of one ZDATA frame.
short classZmodem::ReceiveSingleFile() {
  position_ = 0;
  if (!m_dcd()) return -1;
  rx_len_ = 0;
  // This still holds the position from the last header read, and must be zero before it serves as
  // the starting offset below.
  header_pos_ = 0;
  last_zrpos_ = -1;
  zrpos_repeats_ = 0;
  trw_lamp(LAMP_RX, 0);
  trw_lamp(LAMP_TX, 0);
  trw_lamp(LAMP_WT, 0);
  trw_lamp(LAMP_ER, 0);

  const short opened = OpenInputFile(data_.get());
  if (opened == -1) {
    zmessage(GetResource("NOOPENFILES"));
    return -1;
  }
  if (opened == 5) {
    zlog(GetResource("ZSKIPFILE"), file_path_.get());
    // The ZSKIP is not sent here: the next WakeUpSender sends it in place of ZRINIT.
    reply_type_ = ZSKIP;
    return 5;
  }
  // Result 9 is a resume, so the first ZRPOS asks for this offset. start_pos_ keeps the resumed
  // part out of the rate: from 40000 to 50000 counts as 10000 bytes.
  if (opened == 9) position_ = header_pos_;
  start_pos_ = header_pos_;

  trw_show_progress(position_, 0);
  show_rates(file_size_, position_);
  trw_show_file_time(file_time_);
  trw_show_file_name(file_path_.get());
  char size_text[24];
  std::snprintf(size_text, sizeof size_text, "%ld", file_size_);
  trw_show_size(size_text);

  const int limit = static_cast<int>(cfg.zmodem_retries);
  // Counts errors in a row, since data clears it. With a limit of 10 the tenth one gives up.
  int errors = 0;

  // Returns from the file for the operator's keys, or 0 to go on.
  auto operator_keys = [&]() -> short {
    if (transfer_abort) {
      log_line(GetResource("ZCANCELLOCAL"), '?');
      local_abort_end(3);
      return -1;
    }
    if (transfer_skip) {
      zlog(GetResource("ZLOCALSKIPQUERY"), file_path_.get());
      log_result_ = false;
      PackLongIntoHeader(0);
      SendBinaryHeader(4, ZSKIP, tx_hdr_);
      // Cleared so that the key skips this file and not the next one too.
      transfer_skip = 0;
      return 5;
    }
    return 0;
  };

  for (;;) {
    // Ask for data from where the file stands.
    DoChatWindow();
    if (short k = operator_keys()) return k;
    // Every retry comes back here, so the sender restarts from the first byte not yet written,
    // whatever went wrong.
    PackLongIntoHeader(position_);
    SendHexHeader(4, ZRPOS, tx_hdr_);

    bool ask_again = false;
    while (!ask_again) {
      if (!m_dcd()) return -1;
      DoChatWindow();
      const short type = ReadHeader(rx_hdr_);
      DoChatWindow();
      show_receive_progress();
      bool data = false;
      switch (type) {
        case ZM_TIMEOUT:
        case ZM_ERROR:
        case ZNAK:
          if (++errors >= limit) return -1;
          if (type == ZM_ERROR) SendAttentionString();
          ask_again = true;
          break;
        case ZFILE:
          // The offer again: the sender missed our ZRPOS, or repeats it to hold the line.
          last_header_type_ = ZFILE;
          // The repeated information is read off the line so that its bytes are not searched for
          // the next header. Overwriting data_ is harmless, as the file is already open.
          ReadDataFrame(data_.get(), kZmodemMaxBlock);
          if (++errors >= limit) return -1;
          ask_again = true;
          break;
        case ZSKIP:
          close_received_file();
          zlog(GetResource("ZREMOTESKIPS"), file_path_.get());
          return 5;
        case ZEOF:
          // With 3072 bytes written, a ZEOF at 4096 means 1024 are missing. It is ignored, and a
          // later timeout brings the ZRPOS that asks for them.
          if (header_pos_ != position_) {
            zmessage(GetResource("ZIGNOREEOF"), position_);
            if (++errors >= limit) return -1;
            break;
          }
          end_pos_ = header_pos_;
          if (!close_received_file()) {
            reply_type_ = ZFERR;
            error(GetResource("ZERRORCLOSING"), file_path_.get());
            return -1;
          }
          if (!finish_received_file()) {
            reply_type_ = ZFERR;
            return -1;
          }
          return 11;
        case ZCHDATA:
          // Chat between the data is welcome; chat instead of it holds the line.
          read_chat_frame();
          if (++errors >= limit) return -1;
          break;
        case ZDATA:
          // Writes go on from the file's current end, so the frame must start exactly there. At
          // 2048, a frame for 4096 would close up a gap of 2048 bytes unnoticed.
          if (header_pos_ != position_) {
            ++errors;
            zmessage(GetResource("ZINVALIDPOS"), errors, header_pos_, position_);
            if (errors >= limit) return -1;
            SendAttentionString();
            ask_again = true;
            break;
          }
          data = true;
          break;
        default:
          ++errors;
          zmessage("Error #%hd: %hd", static_cast<short>(errors), type);
          if (errors >= limit) return -1;
          m_xon_disable();
          ask_again = true;
          break;
      }
      if (!data) continue;

      // One subpacket per turn until the frame ends.
      for (bool in_frame = true; in_frame;) {
        if (short k = operator_keys()) return k;
        DoChatWindow();
        if (zmodem_chat.outgoing_length > 0) {
          send_crc32_ = true;
          send_chat_frame(ZCRCE);
        }
        last_header_type_ = ZDATA;
        const short end = ReadDataFrame(data_.get(), kZmodemMaxBlock);
        DoChatWindow();
        switch (end) {
          case ZCRCE:
          case ZCRCG:
          case ZCRCQ:
          case ZCRCW: {
            // A file is no longer than its sender declared.
            if (file_size_ >= 0 && position_ + rx_len_ > file_size_) {
              zlog("%.80s: more data than the %ld bytes declared", file_path_.get(), file_size_);
              return -1;
            }
            // Without a declared size the space it needs was never checked.
            if (file_size_ < 0) {
              const std::int64_t free_bytes = inbound_free_bytes();
              // A negative free count means the space is unknown and does not stop the file.
              if (free_bytes >= 0 && rx_len_ + kZmodemSpareBytes > free_bytes) {
                zlog(GetResource("ZDISKFULL"), file_path_.get(), position_ + rx_len_,
                     static_cast<long>(free_bytes));
                return -1;
              }
            }
            rts_off();
            const std::size_t wrote =
                std::fwrite(data_.get(), 1, static_cast<std::size_t>(rx_len_), file_.get());
            // Comes before the check of the write, so that the error return does not leave RTS
            // off.
            rts_on();
            if (wrote != static_cast<std::size_t>(rx_len_)) {
              // What reached the disk stays there for a later resume; the file failed.
              const int e = errno;
              error(GetResource("ZWRITEERROR"), file_path_.get(), std::strerror(e));
              return -1;
            }
            DoChatWindow();
            // Moves only after a full write, so ZACK and ZRPOS never claim bytes that fwrite did
            // not take.
            position_ += rx_len_;
            show_receive_progress();
            // Only data moves the file on; empty subpackets are repeats like any other.
            if (rx_len_ > 0) {
              errors = 0;
            } else if (++errors >= limit) {
              return -1;
            }
            // ZCRCQ wants an acknowledgement while the stream runs on; after ZCRCW the sender
            // stands still until it gets one. The other two endings go unanswered.
            if (end == ZCRCQ || end == ZCRCW) {
              PackLongIntoHeader(position_);
              SendHexHeader(4, ZACK, tx_hdr_);
              if (end == ZCRCW) m_putchar(XON);
            }
            // The frame ends without asking again: the next header, ZDATA or ZEOF, should follow
            // by itself.
            if (end == ZCRCE || end == ZCRCW) in_frame = false;
            break;
          }
          case ZM_TIMEOUT:
            ++errors;
            zmessage("Error #%hd: Timeout3", static_cast<short>(errors));
            if (errors >= limit) return -1;
            in_frame = false;
            ask_again = true;
            break;
          case ZM_ERROR:
            ++errors;
            zmessage(GetResource("ZERRORNUMBER"), errors);
            if (errors >= limit) return -1;
            // The sender may still be streaming, so it is interrupted before the new ZRPOS goes
            // out.
            SendAttentionString();
            in_frame = false;
            ask_again = true;
            break;
          case ZCAN:
            transfer_abort = 1;
            return -1;
          default:
            in_frame = false;
            ask_again = true;
            break;
        }
      }
    }
  }
}

void classZmodem::AckZFIN() {
  if (!m_dcd()) return;
  m_xon_disable();
  PackLongIntoHeader(0);
  SendHexHeader(4, ZFIN, tx_hdr_);
  // The sender closes with two letters O; the second is taken only if the first came.
  if (m_getchar(500) == 'O') m_getchar(1);
}

// Answers ZFIN up to three times, once more after each silence. Silence to the end still gives 15,
// as the closing letters do; a line feed gives 0.
short classZmodem::ackbibi() {
  for (int tries = 0; tries < 3; ++tries) {
    PackLongIntoHeader(0);
    SendHexHeader(4, ZFIN, tx_hdr_);
    const int c = m_getchar(10);
    if (c < 0) continue;
    if (c == 'O') {
      m_getchar(1);
      return 15;
    }
    if (c == 0x0A) return 0;
    // Another header is starting: it is read off the line, and ZFIN goes out again if a try is
    // left.
    if (c == ZPAD) ReadHeader(rx_hdr_);
  }
  return 15;
}
