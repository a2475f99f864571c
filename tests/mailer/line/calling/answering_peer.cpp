/*
 * Plays the called system: the bytes the caller sends arrive in on_sent, and replies are queued on
 * the_line with a delay in milliseconds. A blank or carriage return wakes it and brings the
 * banner; after that the first offer gets the one reply that picks the route. Once EMSI is agreed,
 * on_sent hands everything to the EmsiAnswerer; until then the bytes go one at a time through
 * hello_byte, which checks the caller's hello and sends its own when asked.
 */
#include "tests/mailer/line/calling/answering_peer.h"

#include "support/crc.h"

namespace {

// Low byte first: 999, or 0x03E7, is stored as E7 03. The string must already reach past at + 1.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

void put_text(std::string& s, std::size_t at, const std::string& text) {
  s.replace(at, text.size(), text);
}

std::string with_check(const std::string& hello) {
  // The check goes out high byte first, unlike the fields inside the hello.
  std::uint16_t crc = crc16_block(hello.data(), static_cast<std::uint16_t>(hello.size()));
  return "\x1F" + hello + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

}  // namespace

std::string answer_hello(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                         const std::string& password, std::uint16_t capabilities) {
  std::string h(128, '\0');
  put16(h, 0, 0x6F);
  put16(h, 2, 1);
  put16(h, 4, 0xFE);
  put16(h, 6, 2);
  put16(h, 8, 14);
  put_text(h, 10, "Answer node");
  put_text(h, 70, "Answer Sysop");
  put16(h, 90, zone);
  put16(h, 92, net);
  put16(h, 94, node);
  put_text(h, 98, password.substr(0, 8));
  put16(h, 114, capabilities);
  return h;
}

AnsweringPeer::AnsweringPeer(std::string emsi_frame, std::string hello)
    : frame_(std::move(emsi_frame)), hello_(std::move(hello)) {
  if (!frame_.empty()) emsi = std::make_unique<EmsiAnswerer>(frame_);
}

void AnsweringPeer::on_sent(const std::string& bytes) {
  if (!awake_) {
    if (!wakes || bytes.find_first_of(" \r") == std::string::npos) return;
    ++wake_ups;
    awake_ = true;
    // Chunk n arrives at n ms, so 800 bytes in chunks of 4 end at 200 ms. banner_chunk must not be
    // 0, as the loop steps and divides by it.
    for (std::size_t i = 0; i < banner.size(); i += banner_chunk)
      the_line->deliver(banner.substr(i, banner_chunk),
                        static_cast<std::int64_t>(i / banner_chunk + 1));
    return;
  }
  const bool offer = bytes.find_first_of("\xF1\xAE") != std::string::npos;
  const bool inquiry = bytes.find("**EMSI_INQC816") != std::string::npos;
  // Inside the hello these values can be plain data or check bytes, so they no longer count as
  // offers.
  if (offer && !in_hello_) {
    ++offers;
    if (on_offer) on_offer();
  }
  // After our request the caller repeats its inquiry without an offer: EMSI.
  if (emsi && asked_emsi_ && !offer && inquiry) in_emsi_ = true;
  if (in_emsi_) {
    emsi->on_sent(bytes);
    return;
  }
  if (offer && !replied_) {
    // Set even when no reply follows, so a later offer does not bring one.
    replied_ = true;
    std::string r = reply_to_offer;
    if (r.empty()) {
      if (emsi && inquiry) r = "**EMSI_REQA77E\r";
      else if (!hello_.empty() && bytes.find('\xF1') != std::string::npos) r = "\x05";
    }
    asked_emsi_ = r.find("EMSI_REQ") != std::string::npos;
    if (!r.empty()) the_line->deliver(r, 10);
  }
  if (offer && answers_tsync && bytes.find('\xAE') != std::string::npos)
    the_line->deliver("C\x15", 10);
  for (unsigned char b : bytes) hello_byte(b);
}

void AnsweringPeer::hello_byte(unsigned char b) {
  if (collecting_) {
    buf_ += static_cast<char>(b);
    if (buf_.size() < 130) return;
    collecting_ = false;
    ++hellos_got;
    std::uint16_t crc = crc16_block(buf_.data(), 128);
    // char may be signed; without the casts, check bytes from 0x80 up would not match.
    hello_ok = static_cast<unsigned char>(buf_[128]) == (crc >> 8) &&
               static_cast<unsigned char>(buf_[129]) == (crc & 0xFF);
    the_line->deliver(hello_ok ? "\x06\xF1" : "?", 10);
    return;
  }
  switch (b) {
    case 0x1F:
      if (!hello_.empty()) {
        in_hello_ = true;
        collecting_ = true;
        buf_.clear();
      }
      break;
    case 0x05:
      // Our hello goes out once, and only after the caller's has passed its check.
      if (hello_ok && !sent_ours_) {
        sent_ours_ = true;
        the_line->deliver(with_check(hello_), 10);
      }
      break;
    case 0x06:
      if (sent_ours_) acked_ours = true;
      break;
  }
}
