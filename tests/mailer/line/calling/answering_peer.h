// An answering system on the scripted line, as the calling side meets it: a
// banner on the first sign of life, then EMSI (on our inquiry), the hello
// exchange (on YOOHOO) or FTS-0001's 'C' and NAK (on TSYNC), as it is made.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/mailer/line/emsi/emsi_peers.h"
#include "tests/mailer/line/emsi/fake_line.h"

// The 128-byte hello of an answering system.
std::string answer_hello(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                         const std::string& password, std::uint16_t capabilities);

class AnsweringPeer : public Remote {
 public:
  // Its EMSI packet's frame (empty: no EMSI) and its hello (empty: no hello).
  AnsweringPeer(std::string emsi_frame, std::string hello);
  void on_sent(const std::string& bytes) override;

  std::string banner = "\r\nAddress: 2:999/1 using a test mailer\r\n";
  std::size_t banner_chunk = 1;     // banner bytes that arrive together, one chunk a ms
  bool wakes = true;                // answers the first blank at all
  bool answers_tsync = false;       // 'C' and NAK on TSYNC, as an FTS-0001 system
  std::function<void()> on_offer;    // called on each offer seen
  std::string reply_to_offer;       // the reply to our first offer, instead of its own

  int wake_ups = 0;     // blanks seen before the banner
  int offers = 0;       // offers seen (each holds YOOHOO or TSYNC)
  int hellos_got = 0;   // our hellos, checked
  bool hello_ok = false;
  bool acked_ours = false;
  std::unique_ptr<EmsiAnswerer> emsi;

 private:
  void hello_byte(unsigned char b);
  std::string frame_, hello_;
  bool awake_ = false;
  bool in_emsi_ = false;
  bool in_hello_ = false;
  bool replied_ = false;
  bool asked_emsi_ = false;
  bool collecting_ = false;
  bool sent_ours_ = false;
  std::string buf_;
  SequenceReader reader_;
};
