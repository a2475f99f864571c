// The sender against a simulated receiver that reads what we send and answers.
#include <cstring>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "fixture.h"
#include "platform/keyboard.h"
#include "support/crc.h"
#include "mailer/core/address.h"
#include "platform/keyboard.h"

namespace {

namespace fs = std::filesystem;

Bytes content_of(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 7;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// A receiver in the test: it reads our frames and answers as a plain receiver would.
struct SimReceiver {
  explicit SimReceiver(FakeLine& l) : line(l), reader(&l.output) {
    line.on_output = [this] { pump(); };
  }
  ~SimReceiver() { line.on_output = nullptr; }

  FakeLine& line;
  wire::Reader reader;
  std::uint8_t zrinit_flags = 0x23;
  std::uint16_t buffer_length = 0;
  Bytes file;                    // what arrived
  std::string info;              // the ZFILE information
  std::vector<std::size_t> blocks;  // data subpacket sizes
  std::vector<char> ends;        // their frame ends
  std::vector<wire::Event> headers;
  long resume_at = 0;
  bool skip_offer = false;
  bool bad_subpackets = false;
  // Called for every data subpacket; may answer instead of the default.
  std::function<bool(const wire::Event&)> on_block;
  // Called for every ZEOF; may answer instead of the default.
  std::function<bool(const wire::Event&)> on_eof;
  // The first answers to ZFILE, before the ordinary ZRPOS.
  std::vector<Bytes> offer_answers;
  std::uint32_t pos = 0;
  int last_header = -1;
  bool got_oo = false;

  void say(const Bytes& b) { line.push(b); }

  void pump() {
    wire::Event e;
    while (reader.next(e)) {
      if (e.kind == wire::Event::header) {
        headers.push_back(e);
        last_header = e.type;
        if (!e.good) continue;
        switch (e.type) {
          case ZRQINIT: {
            std::uint8_t h[4] = {static_cast<std::uint8_t>(buffer_length),
                                 static_cast<std::uint8_t>(buffer_length >> 8), 0, zrinit_flags};
            say(wire::hex_header_bytes(ZRINIT, h));
            break;
          }
          case ZDATA:
            pos = e.position;
            break;
          case ZEOF:
            if (on_eof && on_eof(e)) break;
            if (e.position == pos) say(wire::hex_header(ZRINIT, static_cast<std::uint32_t>(zrinit_flags) << 24));
            break;
          case ZFIN:
            say(wire::hex_header(ZFIN, 0, false));
            break;
          default:
            break;
        }
      } else if (e.kind == wire::Event::subpacket) {
        if (last_header == ZFILE) {
          info.assign(e.data.begin(), e.data.end());
          if (!offer_answers.empty()) {
            say(offer_answers.front());
            offer_answers.erase(offer_answers.begin());
          } else if (skip_offer) {
            say(wire::hex_header(ZSKIP, 0));
          } else {
            say(wire::hex_header(ZRPOS, static_cast<std::uint32_t>(resume_at)));
          }
        } else if (last_header == ZDATA) {
          if (!e.good) {
            bad_subpackets = true;
            continue;
          }
          blocks.push_back(e.data.size());
          ends.push_back(e.end);
          if (on_block && on_block(e)) continue;
          if (file.size() < pos + e.data.size()) file.resize(pos + e.data.size());
          std::copy(e.data.begin(), e.data.end(), file.begin() + pos);
          pos += static_cast<std::uint32_t>(e.data.size());
          if (e.end == 'j' || e.end == 'k') say(wire::hex_header(ZACK, pos));
        }
      }
    }
    const Bytes& o = line.output;
    if (o.size() >= 2 && o[o.size() - 1] == 'O' && o[o.size() - 2] == 'O') got_oo = true;
  }

  int count(int type) const {
    int n = 0;
    for (const auto& h : headers) n += h.type == type;
    return n;
  }
};

// A line of chat from the receiver.
Bytes chat_frame() {
  return wire::cat({wire::hex_header(ZCHDATA, 0), wire::subpacket(wire::text("hi"), 'h')});
}

class Send : public ZmodemTest {
 protected:
  std::string make(const std::string& name, const Bytes& data) {
    fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                             static_cast<std::streamsize>(data.size()));
    utime_local(p.c_str(), kTime, kTime);
    return p.string();
  }
  // A call after a handshake that agreed on 8 KB blocks.
  void zedzap_call() {
    std::snprintf(remote.addresses, sizeof remote.addresses, "2:250/1");
    remote.zedzap = 1;
    cfg.large_zmodem_blocks = 1;
  }
  static constexpr long kTime = 1772366400;
};

TEST_F(Send, OneFileWholeBatch) {
  SimReceiver rx(line);
  Bytes data = content_of(30000);
  std::string path = make("out/sub/Name.Txt", data);
  classZmodem z(0);
  EXPECT_EQ(z.Send(path.c_str(), 1, 0), 0);
  EXPECT_EQ(z.Send("", 0, 1), 0);
  EXPECT_EQ(rx.file, data);
  EXPECT_EQ(z.files_sent(), 1);
  EXPECT_EQ(z.bytes_last_sent(), 30000);
  EXPECT_TRUE(z.send_crc32());
  // The name alone, the size and the local time in octal, no closing NUL.
  char want[64];
  int n = std::snprintf(want, sizeof want, "Name.Txt%c30000 %lo 0 0 0 0", 0,
                        static_cast<unsigned long>(kTime));
  EXPECT_EQ(rx.info, std::string(want, static_cast<std::size_t>(n)));
  EXPECT_EQ(rx.count(ZFIN), 1);
  EXPECT_TRUE(rx.got_oo);
  EXPECT_FALSE(rx.bad_subpackets);
}

TEST_F(Send, BackslashPathsSendTheBaseName) {
  SimReceiver rx(line);
  make("dos/style/F.ZIP", content_of(10));
  std::string path = dir.string() + "\\dos\\style\\F.ZIP";
  classZmodem z(0);
  ASSERT_EQ(z.Send(path.c_str(), 1, 0), 0);
  EXPECT_EQ(rx.info.substr(0, rx.info.find('\0')), "F.ZIP");
}

TEST_F(Send, ZeroLengthFile) {
  SimReceiver rx(line);
  std::string path = make("empty", {});
  classZmodem z(0);
  EXPECT_EQ(z.Send(path.c_str(), 1, 0), 0);
  EXPECT_EQ(rx.blocks, std::vector<std::size_t>{0});
  EXPECT_EQ(rx.ends, std::vector<char>{'h'});
  std::vector<int> types;
  for (const auto& h : rx.headers) types.push_back(h.type);
  EXPECT_EQ(types, (std::vector<int>{ZRQINIT, ZFILE, ZDATA, ZEOF}));
}

TEST_F(Send, CRC16WhenTheReceiverAsksForIt) {
  SimReceiver rx(line);
  rx.zrinit_flags = 0x03;
  Bytes data = content_of(5000);
  classZmodem z(0);
  EXPECT_EQ(z.Send(make("f", data).c_str(), 1, 0), 0);
  EXPECT_FALSE(z.send_crc32());
  EXPECT_EQ(rx.file, data);
  for (const auto& h : rx.headers) EXPECT_NE(h.format, 'C');
}

TEST_F(Send, BlockMaximum) {
  struct {
    const char* name;
    long rate;
    bool handshake, zedzap, large;
    unsigned short permissions;
    long maxlen;
    unsigned short want;
  } cases[] = {
      {"no handshake", 33600, false, false, true, 0x3F, 0, 1024},
      {"ZedZap agreed", 33600, true, true, true, 0x3F, 0, 8192},
      {"no ZedZap", 33600, true, false, true, 0x3F, 0, 1024},
      {"large blocks off", 33600, true, true, false, 0x3F, 0, 1024},
      {"node without big blocks", 33600, true, true, true, 0x37, 0, 1024},
      {"2400 bps", 2400, true, true, true, 0x3F, 0, 2048},
      {"maxlen 4096", 33600, true, true, true, 0x3F, 4096, 4096},
      {"300 bps, no handshake", 300, false, false, true, 0x3F, 0, 1024},
  };
  for (const auto& c : cases) {
    remote = _RemoteInfo{};
    connect_rate = static_cast<std::uint32_t>(c.rate);
    if (c.handshake) std::snprintf(remote.addresses, sizeof remote.addresses, "2:250/1 1:2/3");
    remote.zedzap = c.zedzap;
    cfg.large_zmodem_blocks = c.large;
    // The node's entry in the password list, when its word is not the default.
    _PasswordItem item{};
    std::snprintf(item.address, sizeof item.address, "%s", addr_normalize("2:250/1"));
    item.permissions = c.permissions;
    password_list = c.permissions != 0x3F ? &item : nullptr;
    options.max_block = c.maxlen;
    classZmodem z(0);
    EXPECT_EQ(z.block_maximum(), c.want) << c.name;
    password_list = nullptr;
  }
}

TEST_F(Send, BlocksGrowAfterTenGoodOnesAndHalveAfterAnError) {
  zedzap_call();
  SimReceiver rx(line);
  Bytes data = content_of(400000);
  // One subpacket (the 40th) is "damaged": the receiver asks for it again.
  int seen = 0;
  rx.on_block = [&](const wire::Event&) {
    if (++seen != 40) return false;
    rx.say(wire::hex_header(ZRPOS, rx.pos));
    return true;
  };
  classZmodem z(0);
  EXPECT_EQ(z.Send(make("big", data).c_str(), 1, 0), 0);
  EXPECT_EQ(rx.file, data);
  std::vector<std::size_t> want;
  for (int i = 0; i < 10; ++i) want.push_back(1024);
  for (int i = 0; i < 11; ++i) want.push_back(2048);
  for (int i = 0; i < 11; ++i) want.push_back(4096);
  for (int i = 0; i < 7; ++i) want.push_back(8192);
  ASSERT_GE(rx.blocks.size(), want.size() + 2);
  EXPECT_EQ(std::vector<std::size_t>(rx.blocks.begin(), rx.blocks.begin() + 39), want);
  // The 40th came back: the next frame starts again at its offset, in half the size.
  EXPECT_EQ(rx.blocks[39], 8192u);
  std::size_t after = 40;
  while (after < rx.blocks.size() && rx.blocks[after] == 0) ++after;  // the empty ZCRCE
  EXPECT_EQ(rx.blocks[after], 4096u);
  EXPECT_EQ(rx.count(ZDATA), 2);
}

TEST_F(Send, ReceiverBufferGetsAWindowAndAWait) {
  SimReceiver rx(line);
  rx.buffer_length = 4096;
  Bytes data = content_of(20000);
  classZmodem z(0);
  EXPECT_EQ(z.Send(make("w", data).c_str(), 1, 0), 0);
  EXPECT_EQ(z.receiver_buffer_length(), 4096);
  EXPECT_EQ(rx.file, data);
  // 1024-byte blocks: every fourth ends the window with ZCRCW, then a new frame starts.
  std::string ends(rx.ends.begin(), rx.ends.end());
  EXPECT_EQ(ends.substr(0, 8), "iiikiiik");
  EXPECT_EQ(ends.back(), 'h');
  EXPECT_EQ(rx.count(ZDATA), 5);
}

TEST_F(Send, FileCheckOnRequest) {
  Bytes data = content_of(3000);
  for (long asked : {0L, 1000L}) {
    line = FakeLine{};
    SimReceiver rx(line);
    rx.offer_answers = {wire::hex_header(ZCRC, static_cast<std::uint32_t>(asked))};
    classZmodem z(0);
    ASSERT_EQ(z.Send(make("c", data).c_str(), 1, 0), 0);
    std::uint32_t want = ~crc32_update(0xFFFFFFFFu, data.data(),
                                       asked ? static_cast<std::size_t>(asked - 1) : data.size());
    bool found = false;
    for (const auto& h : rx.headers)
      if (h.type == ZCRC) {
        found = true;
        EXPECT_EQ(h.position, want) << asked;
      }
    EXPECT_TRUE(found);
    EXPECT_EQ(rx.file, data);
  }
}

TEST_F(Send, UnseenOfferIsRepeatedAndTheReceiverWokenUp) {
  SimReceiver rx(line);
  // The receiver answers the first seven offers with ZRINIT, as if it had not seen them.
  std::uint8_t h[4] = {0, 0, 0, 0x23};
  for (int i = 0; i < 7; ++i) rx.offer_answers.push_back(wire::hex_header_bytes(ZRINIT, h));
  classZmodem z(0);
  std::int64_t start = clock_.now_ms();
  EXPECT_EQ(z.Send(make("r", content_of(100)).c_str(), 1, 0), 0);
  EXPECT_EQ(rx.count(ZFILE), 8);
  // ZRQINIT at the start, then before the offers after 4 and 6 reads.
  EXPECT_EQ(rx.count(ZRQINIT), 3);
  // Each repeat waits for 5 seconds of silence first.
  EXPECT_GE(clock_.now_ms() - start, 7 * 5000);
}

TEST_F(Send, SkippedAtTheOffer) {
  SimReceiver rx(line);
  rx.skip_offer = true;
  classZmodem z(0);
  EXPECT_EQ(z.Send(make("s", content_of(100)).c_str(), 1, 0), 0);
  EXPECT_EQ(z.files_sent(), 1);
  EXPECT_EQ(z.bytes_last_sent(), 0);
  EXPECT_EQ(rx.count(ZDATA), 0);
}

TEST_F(Send, ResumedAtTheReceiversOffset) {
  SimReceiver rx(line);
  Bytes data = content_of(10000);
  rx.resume_at = 6000;
  rx.file.assign(data.begin(), data.begin() + 6000);
  classZmodem z(0);
  EXPECT_EQ(z.Send(make("resume", data).c_str(), 1, 0), 0);
  EXPECT_EQ(rx.file, data);
  EXPECT_EQ(z.bytes_last_sent(), 4000);
}

TEST_F(Send, FilesThatCannotGo) {
  SimReceiver rx(line);
  classZmodem z(0);
  ASSERT_EQ(z.Send("", 1, 0), 0);  // opens the batch only
  EXPECT_EQ(z.Send((dir / "missing").c_str(), 0, 0), 3);
  EXPECT_EQ(z.Send("/dev/null", 0, 0), 1);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(z.Send((dir / "fifo").c_str(), 0, 0), 1);  // not waited on for a writer
  EXPECT_EQ(z.files_sent(), 0);
  EXPECT_EQ(rx.count(ZFILE), 0);
}

TEST_F(Send, EscapeAbandonsTheBatch) {
  SimReceiver rx(line);
  int blocks = 0;
  rx.on_block = [&](const wire::Event&) {
    if (++blocks == 3) plat::key_push(27);
    return false;
  };
  classZmodem z(0);
  EXPECT_EQ(z.Send(make("esc", content_of(100000)).c_str(), 1, 0), 2);
  EXPECT_TRUE(transfer_abort);
  bool cancel = false;
  for (const auto& e : sent()) cancel |= e.kind == wire::Event::cancel;
  EXPECT_TRUE(cancel);
  EXPECT_EQ(z.files_sent(), 0);
}

TEST_F(Send, TypedChatEndsTheBlockAndFollowsIt) {
  std::snprintf(remote.mailer_code, sizeof remote.mailer_code, "E2");
  event_table[0].chat = 1;
  std::snprintf(remote.extension, sizeof remote.extension, "CHAT");
  for (bool wait_chat : {false, true}) {
    line = FakeLine{};
    options.wait_chat = wait_chat;
    SimReceiver rx(line);
    Bytes data = content_of(5000);
    classZmodem z(0);
    plat::key_push('o');
    plat::key_push('k');
    EXPECT_EQ(z.Send(make("chat", data).c_str(), 1, 0), 0);
    EXPECT_EQ(rx.file, data);
    // Typing keeps the blocks at 512 bytes; the block ends, the chat frame follows with
    // the same end, and a new data frame starts.
    ASSERT_GE(rx.blocks.size(), 2u);
    EXPECT_EQ(rx.blocks[0], 512u);
    EXPECT_EQ(rx.ends[0], wait_chat ? 'k' : 'h');
    std::vector<int> types;
    for (const auto& h : rx.headers) types.push_back(h.type);
    std::vector<int> start(types.begin(), types.begin() + 5);
    EXPECT_EQ(start, (std::vector<int>{ZRQINIT, ZFILE, ZDATA, ZCHDATA, ZDATA})) << wait_chat;
    wire::Reader r(&line.output);
    bool text = false;
    for (const auto& e : r.all())
      if (e.kind == wire::Event::subpacket && e.data == wire::text("ok")) {
        text = true;
        EXPECT_EQ(e.end, wait_chat ? 'k' : 'h');
      }
    EXPECT_TRUE(text);
  }
}

TEST_F(Send, NoReceiverFailsTheBatch) {
  classZmodem z(0);
  EXPECT_EQ(z.Send(make("x", content_of(10)).c_str(), 1, 0), 2);
}

// The quiet before ZFIN: a receiver whose last word was ZRINIT is waiting for us, so
// ZFIN goes at once; anything else on the line is let die down for a tenth of a second.
TEST_F(Send, ZfinWaitsForQuietOnlyWhenTheReceiverMaySendMore) {
  struct Case {
    const char* name;
    bool file;         // a file is sent before the batch closes
    bool skip;         // the receiver skips it
    const char* noise; // what comes after the receiver's last header
    bool waits;
  };
  const Case cases[] = {
      {"a file and its ZRINIT", true, false, "", false},
      {"an empty batch", false, false, "", false},
      {"noise after the ZRINIT", true, false, "\x01\x02garbage", true},
      {"a skipped file", true, true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line = FakeLine{};
    SimReceiver rx(line);
    rx.skip_offer = c.skip;
    classZmodem z(0);
    if (c.file) {
      EXPECT_EQ(z.Send(make("f.bin", content_of(3000)).c_str(), 1, 0), 0);
    }
    line.push(c.noise);
    const std::int64_t start = clock_.monotonic_ms();
    std::int64_t zfin_at = -1;
    auto pump = line.on_output;
    line.on_output = [&] {
      pump();
      if (zfin_at < 0 && rx.count(ZFIN) > 0) zfin_at = clock_.monotonic_ms();
    };
    EXPECT_EQ(z.Send("", c.file ? 0 : 1, 1), 0);
    line.on_output = pump;
    EXPECT_TRUE(rx.got_oo);
    ASSERT_GE(zfin_at, 0);
    if (c.waits)
      EXPECT_GE(zfin_at - start, 100);
    else
      EXPECT_LT(zfin_at - start, 100);
  }
}

// A receiver that asks for places outside the file, asks for the same data over
// and over, or never takes the end, gets no file: it is not counted as sent, and
// the line is not held past the retry limits.
TEST_F(Send, HostileReceiversGetNoFile) {
  const Bytes data = content_of(20000);
  struct Case {
    const char* name;
    std::function<void(SimReceiver&)> arm;
  } const cases[] = {
      {"ZRPOS beyond the file at the offer",
       [](SimReceiver& rx) { rx.offer_answers = {wire::hex_header(ZRPOS, 0x7FFFFFFF)}; }},
      {"ZRPOS beyond the file in the stream",
       [](SimReceiver& rx) {
         rx.on_block = [&rx](const wire::Event&) {
           if (rx.blocks.size() != 3) return false;
           rx.say(wire::hex_header(ZRPOS, 0x7FFFFFFF));
           return true;
         };
       }},
      {"ZRPOS 0 and 1 in turn",
       [](SimReceiver& rx) {
         // Once for each frame, so the sender hears every request; a patient
         // receiver takes the file after 500.
         rx.on_block = [&rx, answered = 0](const wire::Event&) mutable {
           const int frames = rx.count(ZDATA);
           if (frames > 500) return false;
           if (answered == frames) return true;
           answered = frames;
           rx.pos = static_cast<std::uint32_t>(frames % 2);
           rx.say(wire::hex_header(ZRPOS, rx.pos));
           return true;
         };
       }},
      {"chat instead of the answer to ZEOF",
       [](SimReceiver& rx) {
         rx.on_eof = [&rx](const wire::Event&) {
           if (rx.count(ZEOF) > 1) return false;
           for (int i = 0; i < 200; ++i) rx.say(chat_frame());
           return false;
         };
       }},
      {"chat instead of the answer to ZCRCW",
       [](SimReceiver& rx) {
         rx.buffer_length = 4096;
         rx.on_block = [&rx](const wire::Event& e) {
           if (e.end == 'k' && rx.blocks.size() < 10)
             for (int i = 0; i < 200; ++i) rx.say(chat_frame());
           return false;
         };
       }},
      {"ZACK at the end after every ZEOF",
       [](SimReceiver& rx) {
         rx.on_eof = [&rx](const wire::Event& e) {
           if (rx.count(ZEOF) > 200) return false;
           rx.say(wire::hex_header(ZACK, e.position));
           return true;
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line = FakeLine{};
    transfer_abort = 0;
    SimReceiver rx(line);
    c.arm(rx);
    classZmodem z(0);
    const std::int64_t start = clock_.monotonic_ms();
    EXPECT_NE(z.Send(make("h.bin", data).c_str(), 1, 0), 0);
    EXPECT_LT(clock_.monotonic_ms() - start, 60000);
    EXPECT_EQ(z.files_sent(), 0);
    EXPECT_EQ(z.bytes_last_sent(), 0);
    EXPECT_LT(rx.count(ZEOF), 30);
  }
}

// A late acknowledgement of the end costs the sender one more ZEOF, not a time-out.
TEST_F(Send, AZackAtTheEndAfterZeofIsAnsweredAtOnce) {
  SimReceiver rx(line);
  rx.buffer_length = 4096;
  rx.on_eof = [&rx](const wire::Event& e) {
    if (rx.count(ZEOF) > 1) return false;
    rx.say(wire::hex_header(ZACK, e.position));
    return true;
  };
  classZmodem z(0);
  const std::int64_t start = clock_.monotonic_ms();
  EXPECT_EQ(z.Send(make("a.bin", content_of(3000)).c_str(), 1, 0), 0);
  EXPECT_EQ(rx.file, content_of(3000));
  EXPECT_EQ(rx.count(ZEOF), 2);
  EXPECT_LT(clock_.monotonic_ms() - start, 5000);
}

}  // namespace
