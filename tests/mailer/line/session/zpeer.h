// A mailer at the far end of a session for the tests: it receives what we send and
// sends what it has when we receive, speaking Zmodem through the test's own wire
// code, so that our side is checked against something other than itself.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/mailer/line/zmodem/fake_line.h"
#include "tests/mailer/line/zmodem/wire.h"

class ZPeer {
 public:
  explicit ZPeer(FakeLine& line);
  ~ZPeer();
  ZPeer(const ZPeer&) = delete;
  ZPeer& operator=(const ZPeer&) = delete;

  // Files it sends when we receive, in order.
  std::vector<std::pair<std::string, Bytes>> outgoing;
  // Names it refuses with ZSKIP when we send.
  std::set<std::string> skip;
  // Never answers our ZRQINIT: we find no receiver.
  bool silent = false;
  // Carrier drops once this many bytes of a file came in (-1: never).
  long drop_after = -1;
  // Sends only this many bytes of the first file's stream, then nothing (-1: all).
  long cut_after = -1;
  // The positions our receiver asked for, in order.
  std::vector<std::uint32_t> asked;

  // Called with the name of each file received whole, before it is confirmed.
  std::function<void(const std::string&)> on_received;
  // What it received, in order: the name we sent and the contents.
  std::vector<std::pair<std::string, Bytes>> received;
  // Offers seen (names), including skipped ones.
  std::vector<std::string> offered;
  int batches_opened = 0;  // ZRQINIT answered
  int batches_closed = 0;  // our ZFIN as sender answered

  const Bytes* file(const std::string& name) const;

 private:
  void pump();
  void say(const Bytes& b) { line_.push(b); }

  FakeLine& line_;
  wire::Reader reader_;
  enum class Role { none, receiving, sending } role_ = Role::none;
  int last_header_ = -1;
  // Receiving.
  std::string name_;
  Bytes data_;
  std::uint32_t pos_ = 0;
  // Sending.
  std::size_t next_ = 0;
  bool offered_file_ = false;
  bool fin_sent_ = false;
};
