// Chat between two operators during a transfer, and the keys that abandon or skip.
#include <cstring>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/transfer_window.h"
#include "mailer/line/zmodem.h"
#include "mailer/line/zmodem_internal.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "support/lang.h"
#include "support/timers.h"

// Carries an operator chat over the transfer's own line and turns two keys into the abort and skip
// flags. Keys pass from DoChatWindow to take_keys, which echoes them and queues them in outgoing
// until send_chat_frame sends the lot; read_chat_frame fills incoming, and WrtChatWindow shows and
// clears it. These steps share one process-wide record, and typing is queued only once
// OpenChatWindow has turned the chat on.
ZmodemChat zmodem_chat;

namespace {

void chat_bell() {
  qz_sound(1000, 100);
  qz_delay(100);
  qz_sound(1000, 100);
}

}  // namespace

void classZmodem::OpenChatWindow() {
  const bool same_kind = strcasecmp(remote.mailer_code, "E2") == 0;
  if (same_kind && zmodem_chat.event_allows && std::strcmp(remote.extension, "CHAT") == 0) {
    zmodem_chat.on = true;
    trw_chat_local_putc(0);
    return;
  }
  zmodem_chat.on = false;
  const char* reason = GetResource(same_kind ? "ZRETCHATDISABLED" : "ZRETNOCHAT");
  trw_chat_local_puts(zmodem_chat.event_allows ? reason : GetResource("ZRETCHATDISABLED"),
                      colour_table[CLR_ERROR_BOX]);
  trw_chat_remote_puts(reason);
}

void classZmodem::CloseChatWindow() {}

namespace {

// The keys waiting: Escape abandons, Alt-F2 skips, the rest go to the chat.
[[gnu::noinline]] int take_keys() {
  bool typed = false;
  while (plat::key_waiting()) {
    const int key = plat::key_read();
    // Escape and Alt-F2 are tested before the chat switches, so they work with the chat off; keys
    // typed after them stay waiting for the next call.
    if (key == kKeyEscape) {
      transfer_abort = 1;
      return 1;
    }
    if (key == kKeyAltF2) {
      transfer_skip = 1;
      return 0;
    }
    if (!zmodem_chat.on || !zmodem_chat.event_allows) continue;
    if (!((key >= 32 && key <= 255) || key == 13 || key == 8 || key == kKeyF3)) continue;
    // One key adds at most two bytes: from 251, a CR with its LF brings the length to 253, and the
    // NUL still fits in the 257.
    if (zmodem_chat.outgoing_length > 251) {
      qz_sound(1000, 10);
      continue;
    }
    zmodem_chat.last_activity = plat::clock().epoch();
    auto add = [](int c) {
      zmodem_chat.outgoing[zmodem_chat.outgoing_length++] = static_cast<char>(c);
    };
    if (key == kKeyF3) {
      trw_chat_local_putc(14);
      add(7);
    } else if (key == 8) {
      trw_chat_local_backspace();
      add(8);
    } else {
      trw_chat_local_putc(key);
      add(key);
      if (key == 13) {
        trw_chat_local_putc(10);
        trw_chat_local_putc(13);
        add(10);
      }
    }
    zmodem_chat.outgoing[zmodem_chat.outgoing_length] = '\0';
    typed = true;
  }
  if (typed) qz_nosound();
  return 0;
}

}  // namespace

// Called every few bytes of a transfer: with no key waiting it costs one look.
int classZmodem::DoChatWindow() {
  // SendDataFrame calls back here while a chat frame goes out; a key taken then would join
  // outgoing and be wiped by the clearing after the send.
  if (zmodem_chat.sending || !plat::key_waiting()) return 0;
  return take_keys();
}

void classZmodem::WrtChatWindow() {
  if (zmodem_chat.on && zmodem_chat.event_allows) {
    bool bell = false;
    for (char* p = zmodem_chat.incoming; *p; ++p) {
      if (*p == 7) {
        *p = 14;
        bell = true;
      }
    }
    if (bell) chat_bell();
    trw_chat_remote_puts(zmodem_chat.incoming);
    zmodem_chat.last_activity = plat::clock().epoch();
  }
  std::memset(zmodem_chat.incoming, 0, sizeof zmodem_chat.incoming);
}

// Reads the chat subpacket that follows a ZCHDATA header and shows it.
void classZmodem::read_chat_frame() {
  std::memset(zmodem_chat.incoming, 0, sizeof zmodem_chat.incoming);
  // The data readers look at last_header_type_: for ZCHDATA they leave rx_len_ at 0, so the zero
  // fill above is what ends the text. The transfer's own type is put back afterwards.
  const short saved = last_header_type_;
  last_header_type_ = ZCHDATA;
  read_crc32_ = true;
  ReadDataFrame(reinterpret_cast<std::uint8_t*>(zmodem_chat.incoming), 256);
  zmodem_chat.incoming[256] = '\0';
  last_header_type_ = saved;
  send_crc32_ = true;
  WrtChatWindow();
}

// Sends what the operator typed as one chat frame.
void classZmodem::send_chat_frame(short frame_end) {
  zmodem_chat.sending = true;
  PackLongIntoHeader(0);
  SendHexHeader(4, ZCHDATA, tx_hdr_);
  last_frame_sent_ = ZCHDATA;
  SendDataFrame(reinterpret_cast<const std::uint8_t*>(zmodem_chat.outgoing),
                zmodem_chat.outgoing_length, frame_end);
  std::memset(zmodem_chat.outgoing, 0, sizeof zmodem_chat.outgoing);
  zmodem_chat.outgoing_length = 0;
  zmodem_chat.sending = false;
}

std::time_t last_chat_activity() { return zmodem_chat.last_activity; }

bool classZmodem::chat_active_recently() {
  // Zero means no chat yet. With the last activity at 100, the answer is true up to 109 and false
  // from 110.
  return zmodem_chat.last_activity != 0 &&
         plat::clock().epoch() - zmodem_chat.last_activity < 10;
}
