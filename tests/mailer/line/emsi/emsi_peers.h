// Scripted EMSI remotes for the fake line, and a configuration to run them against.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/mailer/line/emsi/fake_line.h"

// "**EMSI_DAT" + length + packet + check + CR; a wrong check on request.
std::string emsi_frame(const std::string& packet, bool good_check = true);
std::string emsi_packet(const std::string& addresses, const std::string& password,
                        const std::string& compat = "ZAP,ZMO,XMA",
                        const std::string& ident = "[Remote][Town][Op][1-2-3][33600][CM]");

// The nodelist of the configuration: 2:999/5 and 2:999/8 (unpublished) are
// listed; 2:999/6 has a manual number.
inline constexpr const char* kEmsiNodelist =
    "Zone,2,Zone_Two,Europe,Coordinator,-Unpublished-,9600,CM\n"
    "Host,999,Net_999,Town,Host,-Unpublished-,9600,CM\n"
    ",5,Five,Town,Op_Five,1-555-0005,9600,CM,XA\n"
    "Pvt,8,Eight,Town,Op_Eight,-Unpublished-,9600,\n";
inline constexpr const char* kEmsiNodelistControl = "Phone 2:999/6 1-555-0006\n";

// A configuration of system 2:999/2 with a scratch flags directory and the node
// index of kEmsiNodelist; node passwords as "address password" pairs. Each call
// gives a new, empty scratch directory and removes the one before.
void configure(const std::vector<std::pair<std::string, std::string>>& passwords = {});
const std::string& scratch_dir();

// Our output taken apart into EMSI sequences as the remote reads them.
class SequenceReader {
 public:
  struct Item {
    std::string kind;    // "REQ", "ACK", "NAK", "INQ", "HBT", "DAT"
    std::string packet;  // DAT only
    bool check_ok = false;
  };
  std::vector<Item> feed(const std::string& bytes);

 private:
  std::string pending_;
};

// Calls us: answers our EMSI_REQ with its frames, one per request or NAK, and
// acknowledges our packet.
class EmsiCaller : public Remote {
 public:
  explicit EmsiCaller(std::vector<std::string> frames) : frames_(std::move(frames)) {}
  void on_sent(const std::string& bytes) override;
  void on_idle() override;

  bool acknowledge = true;        // acknowledges our packet
  // As ifcico: answers our EMSI_INQ with a NAK while it waits for our packet, and
  // once it has acknowledged one packet goes on to its transfer, deaf to EMSI.
  bool ifcico = false;
  std::int64_t heartbeat_ms = 0;  // sends EMSI_HBT this often, instead of a packet
  // Sends its frames one byte this often, from that byte of the frame on.
  std::int64_t drip_ms = 0;
  std::size_t drip_from = 0;
  int frames_sent = 0;
  int acks_seen = 0;
  int naks_seen = 0;
  int acks_sent = 0;
  std::vector<std::string> our_packets;

 private:
  void send_next();
  std::vector<std::string> frames_;
  SequenceReader reader_;
  std::int64_t last_heartbeat_ = 0;
};

// Answers our call: acknowledges our packet (after one NAK when asked, as ifcico
// does) and sends its own.
class EmsiAnswerer : public Remote {
 public:
  explicit EmsiAnswerer(std::string frame) : frame_(std::move(frame)) {}
  void on_sent(const std::string& bytes) override;

  bool nak_first = false;
  bool silent = false;
  int acks_seen = 0;
  int our_frames = 0;
  std::vector<std::string> our_packets;

 private:
  std::string frame_;
  SequenceReader reader_;
};
