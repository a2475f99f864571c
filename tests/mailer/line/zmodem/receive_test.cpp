// The receiver against scripted senders: names, resumes, packets, the skip list, bad input.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths.h"

#include "fixture.h"
#include "platform/keyboard.h"

namespace {

namespace fs = std::filesystem;

// Makes n repeatable bytes with a linear congruential step and takes bits 16 to 23, since the low
// bits of such a generator repeat after a few steps. The same n and seed give the same bytes
// again, and unlike letters the data can hold bytes that need an escape.
Bytes sample_bytes(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// Letters only: no byte of it can look like the start of a header.
Bytes letters(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('a' + i % 26);
  return b;
}

// A file that cannot be opened yields no bytes, so an absent file compares equal to an empty one;
// test for existence apart where the difference matters.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

constexpr long kTime = 1772366400;  // 2026-03-01 12:00:00 counted as local time

// Adds whole batches in one call and readers of what the receiver sent. A test with several runs
// must clear line.output between them, because replies, zrpos_positions and cancelled parse it
// from the start.
class Receive : public ZmodemTest {
 protected:
  // Runs a whole batch; returns Receive's result and leaves the list's lines in listed.
  short run(std::vector<Bytes> chunks, const char* sender = nullptr) {
    script(std::move(chunks));
    FILE* list = std::tmpfile();
    short r;
    {
      classZmodem z(1);
      // Without a sender a part is named like .qz-partial.PART.DAT:10000; with 2:999/2 the name
      // also ends in :2.999.2.0.
      if (sender) z.set_partial_owner(sender);
      r = z.Receive(nullptr, list);
      bytes = z.bytes_received();
    }
    std::rewind(list);
    listed.clear();
    char buf[400];
    while (std::fgets(buf, sizeof buf, list)) {
      buf[std::strcspn(buf, "\n")] = 0;
      listed.push_back(buf);
    }
    std::fclose(list);
    return r;
  }
  // The types of the headers we sent, in order.
  std::vector<int> replies() {
    std::vector<int> v;
    for (const auto& e : sent())
      if (e.kind == wire::Event::header) v.push_back(e.type);
    return v;
  }
  std::vector<long> zrpos_positions() {
    std::vector<long> v;
    for (const auto& e : sent())
      if (e.kind == wire::Event::header && e.type == ZRPOS) v.push_back(e.position);
    return v;
  }
  bool cancelled() {
    for (const auto& e : sent())
      if (e.kind == wire::Event::cancel) return true;
    return false;
  }
  fs::path in(const std::string& name) { return dir / "in" / name; }
  std::vector<std::string> names_in_inbound() {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir / "in")) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  static Bytes close_batch() { return wire::hex_header(ZFIN, 0, false); }

  std::vector<std::string> listed;
  long bytes = 0;
};

TEST_F(Receive, OneFileInEachCheckAndBlockSize) {
  struct {
    std::size_t size;
    std::size_t block;
    bool crc32;
  } cases[] = {{0, 1024, true},    {1, 1024, true},     {5000, 1024, false},
               {70000, 8192, true}, {70000, 1024, false}, {8192, 8192, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, blocks " << c.block << ", CRC-"
                                    << (c.crc32 ? 32 : 16));
    // The cases share one name. Without a new folder the second would meet the first one's
    // DATA.BIN, complete and of another size, and be stored under another name.
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    Bytes data = sample_bytes(c.size, static_cast<unsigned>(c.size));
    short r = run({wire::cat({wire::text("rz\r"), wire::hex_header(ZRQINIT, 0)}),
                   wire::zfile("data.bin", static_cast<long>(c.size), kTime, c.crc32),
                   wire::file_stream(data, c.block, c.crc32), close_batch(), wire::text("OO")});
    EXPECT_EQ(r, 1);
    EXPECT_EQ(read_file(in("DATA.BIN")), data);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], in("DATA.BIN").string());
    EXPECT_EQ(bytes, static_cast<long>(c.size));
    long size = 0, mtime = 0;
    ASSERT_TRUE(stat_local(in("DATA.BIN").c_str(), size, mtime));
    EXPECT_EQ(mtime, kTime);
    // The receiver opens with ZRINIT and repeats it to answer ZRQINIT. ZRPOS asks for the data,
    // the third ZRINIT follows the finished file, and ZFIN answers the sender's ZFIN.
    std::vector<int> want = {ZRINIT, ZRINIT, ZRPOS, ZRINIT, ZFIN};
    EXPECT_EQ(replies(), want);
    // Zero means that the last chunk, OO, was fetched as well: the receiver read on after the
    // closing ZFIN.
    EXPECT_EQ(chunks_left(), 0u);
  }
}

TEST_F(Receive, Batch) {
  Bytes a = sample_bytes(3000, 1), b = sample_bytes(12000, 2);
  short r = run({wire::zfile("a.txt", 3000, kTime), wire::file_stream(a, 1024),
                 wire::zfile("b.txt", 12000, kTime + 60), wire::file_stream(b, 4096),
                 close_batch(), wire::text("OO")});
  EXPECT_EQ(r, 1);
  EXPECT_EQ(read_file(in("A.TXT")), a);
  EXPECT_EQ(read_file(in("B.TXT")), b);
  EXPECT_EQ(listed, (std::vector<std::string>{in("A.TXT").string(), in("B.TXT").string()}));
  EXPECT_EQ(bytes, 15000);
}

// Path parts are cut at both kinds of slash and at a drive colon, so ..\..\c.txt is stored as
// C.TXT. A name with a control character (0x85 and 0x9B included), with nothing usable as its last
// part, or with the prefix of partial files is refused, which shows as ZSKIP and an empty list.
TEST_F(Receive, HostileNamesLandInsideOrAreRefused) {
  struct {
    std::string offered;
    std::string stored;  // empty: refused
  } cases[] = {
      {"../x", "x"},
      {"/tmp/x", "x"},
      {"a/../../b", "b"},
      {"..\\..\\c.txt", "C.TXT"},
      {"d:y.zip", "Y.ZIP"},
      {"..", ""},
      {".", ""},
      {"dir/", ""},
      {"bad\x01name", ""},
      {"tab\tname", ""},
      {" ", ""},
      {"bad\x9b" "2Jname", ""},
      {"\x85", ""},
      {"espa\xa4ol.txt", "ESPA\xa4OL.TXT"},  // a letter of the code page stays
      {".qz-partial.x", ""},
      // Cut so that the name of its partial file fits the file system too.
      {std::string(250, 'n'), std::string(200, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    Bytes data = letters(100);
    std::vector<Bytes> chunks = {wire::zfile(c.offered, 100, kTime)};
    // A refused file is answered with ZSKIP, so the script holds no data for it and the sender
    // goes straight to ZFIN.
    if (!c.stored.empty()) chunks.push_back(wire::file_stream(data, 1024));
    chunks.push_back(close_batch());
    chunks.push_back(wire::text("OO"));
    EXPECT_EQ(run(chunks), 1);
    std::vector<fs::path> found;
    // Walks the whole scratch directory and not just the inbound, so a file that ../ had led one
    // level up would be found. The folder in is itself an entry: one entry means refused, two mean
    // the folder and the stored file.
    for (const auto& e : fs::recursive_directory_iterator(dir)) found.push_back(e.path());
    if (c.stored.empty()) {
      EXPECT_TRUE(listed.empty());
      EXPECT_EQ(found, std::vector<fs::path>{dir / "in"});
      std::vector<int> want = {ZRINIT, ZSKIP, ZFIN};
      EXPECT_EQ(replies(), want);
    } else {
      EXPECT_EQ(listed, std::vector<std::string>{in(c.stored).string()});
      EXPECT_EQ(read_file(in(c.stored)), data);
      EXPECT_EQ(found.size(), 2u);
    }
  }
}

TEST_F(Receive, DirectoryKeepsItsCaseAndTheNameIsUpperCased) {
  fs::create_directories(dir / "In.Box");
  std::snprintf(receive_directory, sizeof receive_directory, "%s/In.Box/", dir.c_str());
  Bytes data = letters(10);
  EXPECT_EQ(run({wire::zfile("readme", 10, kTime), wire::file_stream(data, 1024), close_batch(),
                 wire::text("OO")}),
            1);
  // A name without an extension stays as it came; the directory is never touched.
  EXPECT_EQ(read_file(dir / "In.Box" / "readme"), data);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (dir / "In.Box" / "readme").string());
}

TEST_F(Receive, ExistingFiles) {
  Bytes full = letters(5000);
  struct {
    const char* name;
    Bytes existing;
    long existing_time;
    long resume_from;      // -1: skipped
    const char* stored;    // where the offered file ends up
    bool partial = false;  // the receiver left it unfinished
  } cases[] = {
      {"same time and size: skipped", full, kTime, -1, "FILE.ZIP"},
      {"same time, smaller, left by us: resumed", Bytes(full.begin(), full.begin() + 3000), kTime,
       3000, "FILE.ZIP", true},
      // A file that came in whole (or was put there) is never appended to.
      {"same time, smaller, complete: a new name", Bytes(full.begin(), full.begin() + 3000), kTime,
       0, "FILE.ZI1"},
      {"other time: a new name", letters(200), kTime - 3600, 0, "FILE.ZI1"},
      {"same time, larger: a new name", letters(6000), kTime, 0, "FILE.ZI1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    write_file(in("FILE.ZIP"), c.existing);
    // Set after the write, which would otherwise leave the time of writing and make each case look
    // like a file of another time.
    utime_local(in("FILE.ZIP").c_str(), c.existing_time, c.existing_time);
    // This empty marker tells the receiver that FILE.ZIP is unfinished. It is what separates the
    // second case from the third, whose file has the same bytes and the same time.
    if (c.partial) write_file(in(".qz-partial.FILE.ZIP"), {});
    std::vector<Bytes> chunks = {wire::zfile("file.zip", 5000, kTime)};
    // The stream starts at the offset that ZRPOS should ask for. The 3000 case sends only the last
    // 2000 bytes, so the file compares equal only if they were appended to the old ones.
    if (c.resume_from >= 0) chunks.push_back(wire::file_stream(full, 1024, true, c.resume_from));
    chunks.push_back(close_batch());
    chunks.push_back(wire::text("OO"));
    EXPECT_EQ(run(chunks), 1);
    EXPECT_EQ(read_file(in(c.stored)), full);
    if (c.resume_from < 0) {
      EXPECT_TRUE(listed.empty());
      EXPECT_EQ(replies(), (std::vector<int>{ZRINIT, ZSKIP, ZFIN}));
    } else {
      EXPECT_EQ(listed, std::vector<std::string>{in(c.stored).string()});
      EXPECT_EQ(zrpos_positions(), std::vector<long>{c.resume_from});
      if (std::string(c.stored) != "FILE.ZIP") {
        EXPECT_EQ(read_file(in("FILE.ZIP")), c.existing);
      }
    }
  }
}

TEST_F(Receive, PacketsTakeTheLineExtensionUntilComplete) {
  struct {
    const char* line_ext;
    std::vector<const char*> waiting;  // completed packets already there
    const char* final_name;
  } cases[] = {
      {"P03", {}, "ABCDEFGH.PKT"},
      {"P03", {"ABCDEFGH.PKT"}, "ABCDEFGI.PKT"},
      {"P03", {"ABCDEFGH.PKT", "ABCDEFGI.PKT"}, "ABCDEFGJ.PKT"},
      {"P03", {"ABCDEFGZ.PKT"}, "ABCDEFHZ.PKT"},
      {"PKT", {}, "ABCDEFGH.PKT"},
      // Without a line number a waiting packet is never replaced either.
      {"PKT", {"ABCDEFGH.PKT"}, "ABCDEFGI.PKT"},
  };
  for (const auto& c : cases) {
    // The offer must clash with the waiting packet, so the Z case offers that packet's own name.
    // Its last letter cannot go up, so the one before it does: ABCDEFGZ gives ABCDEFHZ.
    std::string offered = c.waiting.size() == 1 && std::string(c.waiting[0]) == "ABCDEFGZ.PKT"
                              ? "abcdefgz.pkt"
                              : "abcdefgh.pkt";
    SCOPED_TRACE(testing::Message() << c.line_ext << " " << c.waiting.size() << " " << offered);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    std::snprintf(task_ext[EXT_PKT], 8, "%s", c.line_ext);
    for (const char* w : c.waiting) write_file(in(w), letters(7));
    Bytes pkt = sample_bytes(900, 9);
    EXPECT_EQ(run({wire::zfile(offered, 900, kTime), wire::file_stream(pkt, 1024), close_batch(),
                   wire::text("OO")}),
              1);
    EXPECT_EQ(listed, std::vector<std::string>{in(c.final_name).string()});
    EXPECT_EQ(read_file(in(c.final_name)), pkt);
    for (const char* w : c.waiting) EXPECT_EQ(read_file(in(w)), letters(7)) << w;
    // The line's extension serves only while the data comes in, so no file with it may remain once
    // the packet is whole.
    EXPECT_FALSE(fs::exists(in("ABCDEFGH.P03")));
  }
}

TEST_F(Receive, RequestFileTakesTheLineExtension) {
  std::snprintf(task_ext[EXT_REQ], 8, "R03");
  Bytes req = wire::text("FILES\r\n");
  EXPECT_EQ(run({wire::zfile("0000ffff.req", 7, kTime), wire::file_stream(req, 1024),
                 close_batch(), wire::text("OO")}),
            1);
  // Unlike a packet, a request keeps the line's extension once it is whole: .req is offered and
  // R03 stays.
  EXPECT_EQ(read_file(in("0000FFFF.R03")), req);
}

TEST_F(Receive, SkipList) {
  // Each line is a mask for the last part of the path, matched without regard to case. A mask
  // without an extension takes any extension (README also skips README.1ST), one without a name
  // takes nothing (.TXT lets NOTE.TXT through), a leading semicolon makes a comment, and the last
  // line counts even without a line end.
  std::ofstream(dir / "SKIP.CTL") << "*.EXE\n;*.ZIP\nREADME\n\n.TXT\nab?d.t*";
  struct {
    const char* path;
    short skipped;
  } cases[] = {
      {"/in/GAME.EXE", 1},  {"/in/game.exe", 1},  {"/in/ARC.ZIP", 0},  {"/in/README", 1},
      {"/in/README.1ST", 1}, {"/in/READ.ME", 0},   {"/in/NOTE.TXT", 0}, {"/in/ABCD.TXT", 1},
      {"/in/ABD.TXT", 0},   {"/in/ABXD.T", 1},    {"/in/ABXDE.T", 0},  {"", 0},
      {"C:GAME.EXE", 1},    {"x\\y\\GAME.EXE", 1},
  };
  classZmodem z(1);
  for (const auto& c : cases) EXPECT_EQ(z.MustSkip(c.path), c.skipped) << c.path;

  // The list changes under a living z and the next answer follows it, so the masks must not be
  // kept from an earlier call. The temporary stream is closed at the end of the statement, before
  // MustSkip reads the file.
  std::ofstream(dir / "SKIP.CTL") << "*.*";
  EXPECT_EQ(z.MustSkip("/in/ANY.THING"), 1);
  EXPECT_EQ(z.MustSkip("/in/NOEXT"), 1);
  std::ofstream(dir / "SKIP.CTL") << "; comment only\n";
  EXPECT_EQ(z.MustSkip("/in/ANY.THING"), 0);
  fs::remove(dir / "SKIP.CTL");
  EXPECT_EQ(z.MustSkip("/in/GAME.EXE"), 0);
}

TEST_F(Receive, SkippedByTheListIsNotStored) {
  // The CR of a DOS line end must not count as part of the mask, or *.EXE would no longer match
  // GAME.EXE.
  std::ofstream(dir / "SKIP.CTL") << "*.EXE\r\n";
  EXPECT_EQ(run({wire::zfile("game.exe", 100, kTime), close_batch(), wire::text("OO")}), 1);
  EXPECT_FALSE(fs::exists(in("GAME.EXE")));
  EXPECT_TRUE(listed.empty());
  EXPECT_EQ(replies(), (std::vector<int>{ZRINIT, ZSKIP, ZFIN}));
}

// A question mark may stand for nothing at the end of the text, so AB? takes AB, but before
// further letters it needs a character, so A?C refuses AC. A star may stand for nothing anywhere,
// and case does not count.
TEST_F(Receive, Wildcards) {
  struct {
    const char* text;
    const char* mask;
    short match;
  } cases[] = {
      {"readme", "README", 1}, {"README", "READ*", 1}, {"README", "*ME", 1}, {"README", "*E", 1},
      {"README", "R*D*E", 1},  {"README", "*X", 0},    {"ABC", "A?C", 1},   {"AC", "A?C", 0},
      {"AB", "AB?", 1},        {"ABCD", "AB?", 0},     {"", "*", 1},        {"", "", 1},
      {"A", "", 0},            {"ABC", "*", 1},
  };
  for (const auto& c : cases) {
    std::string t = c.text, m = c.mask;
    EXPECT_EQ(classZmodem::BuscaCadena(t.data(), m.data()), c.match) << c.text << " " << c.mask;
  }
  EXPECT_EQ(classZmodem::BuscaLetra("ABCA", 'A'), 0);
  EXPECT_EQ(classZmodem::BuscaLetra("ABC", 'C'), 2);
  EXPECT_EQ(classZmodem::BuscaLetra("ABC", 'X'), -1);
}

// The last letter of the extension gives way to 1, then the digits count up and a carry eats the
// letter before them: ZIP gives ZI1, ZI9 gives Z10, Z99 gives 100, and 999 wraps to 000. A name
// without an extension gets .000, and the dot in a folder's name is not taken for one.
TEST_F(Receive, UniqueNames) {
  struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"FILE.ZIP", "FILE.ZI1"}, {"FILE.ZI1", "FILE.ZI2"}, {"FILE.ZI9", "FILE.Z10"},
      {"FILE.Z99", "FILE.100"}, {"FILE.999", "FILE.000"}, {"/a.b/README", "/a.b/README.000"},
      {"README", "README.000"},
  };
  for (const auto& c : cases) {
    char path[kZmodemPathSize];
    std::snprintf(path, sizeof path, "%s", c.before);
    EXPECT_EQ(classZmodem::IncrementName(path), 1);
    EXPECT_STREQ(path, c.after);
  }
  char empty[kZmodemPathSize] = "";
  EXPECT_EQ(classZmodem::IncrementName(empty), 0);
}

TEST_F(Receive, NoRoomRefusesTheFile) {
  // Far more than any disk holds.
  EXPECT_EQ(run({wire::zfile("huge.bin", 4000000000000000000L, kTime)}), 0);
  EXPECT_FALSE(fs::exists(in("HUGE.BIN")));
  // Lack of room ends the session with a cancel, unlike a refused name, which draws ZSKIP and lets
  // the batch go on.
  EXPECT_TRUE(cancelled());
}

// A size that no file can have is not believed: the file is taken as one of
// unknown size, and the space is checked as its data comes, so that the inbound
// never fills to the last byte.
TEST_F(Receive, ADeclaredSizeThatCannotBeRightIsUnknown) {
  // 40000 bytes do not fit into 32 KB, which is 32768, so each run must fail while the data is
  // coming in.
  const Bytes full = letters(40000);
  for (const char* size : {"9223372036854775807", "-1", "99999999999999999999999"}) {
    SCOPED_TRACE(size);
    // Each run in a child that sees a file system of 32 KB as the inbound.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string in = (dir / "in").string();
      // The child gets a mount namespace of its own with private mounts, so no other process sees
      // the small tmpfs and it goes when the child ends. Mounting takes rights that the test may
      // lack; exit code 100 reports that, and the parent then skips.
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("qzsmall", in.c_str(), "tmpfs", 0, "size=32k") != 0)
        _exit(100);
      // The offer is put together by hand because the size must arrive as text exactly as written,
      // and the longest of these numbers fits no long.
      Bytes info = wire::text("big.dat");
      info.push_back(0);
      char numbers_text[64];
      std::snprintf(numbers_text, sizeof numbers_text, "%s %lo 100644", size,
                    static_cast<unsigned long>(kTime));
      const Bytes numbers = wire::text(numbers_text);
      info.insert(info.end(), numbers.begin(), numbers.end());
      info.push_back(0);
      const short r = run({wire::cat({wire::bin_header(ZFILE, 0), wire::subpacket(info, 'k')}),
                           wire::file_stream(full, 1024), close_batch(), wire::text("OO")});
      const std::int64_t left = plat::free_space(in);
      // _exit skips destructors and TearDown, which would otherwise remove the folder the parent
      // still uses. The verdict travels as bits, since failures recorded in the child do not reach
      // the parent: 5 would mean a wrong result and a listed file.
      _exit((r == 0 ? 0 : 1) | (left > 0 ? 0 : 2) | (listed.empty() ? 0 : 4));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no small file system to be had here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not failed, 2: the inbound filled up, 4: listed";
  }
}

// A file cut off is kept under a name no other program takes for a finished file,
// and goes on from there when the same name and size are offered again, whatever
// the times say.
TEST_F(Receive, ASenderThatStopsMidFileLeavesAPartToResume) {
  Bytes full = letters(10000);
  Bytes stream = wire::file_stream(full, 1024);
  // Half of the encoded stream, headers and checks included, so the number of file bytes kept is
  // not known beforehand; the test reads it back from the part below.
  Bytes half(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
  EXPECT_EQ(run({wire::zfile("part.dat", 10000, kTime), half}), 0);
  EXPECT_TRUE(cancelled());
  EXPECT_TRUE(listed.empty());
  EXPECT_FALSE(fs::exists(in("PART.DAT")));
  // The declared size is in the name, which lets a second offer of 10000 bytes find this part and
  // keeps an offer of another size from it.
  const fs::path part = in(".qz-partial.PART.DAT:10000");
  const Bytes partial = read_file(part);
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), full.size());
  EXPECT_TRUE(std::equal(partial.begin(), partial.end(), full.begin()));
  EXPECT_EQ(names_in_inbound(), std::vector<std::string>{part.filename().string()});

  // The next offer of the same file goes on from there, though its time differs.
  line.output.clear();
  const long from = static_cast<long>(partial.size());
  EXPECT_EQ(run({wire::zfile("part.dat", 10000, kTime + 3600),
                 wire::file_stream(full, 1024, true, from), close_batch(), wire::text("OO")}),
            1);
  EXPECT_EQ(zrpos_positions(), std::vector<long>{from});
  EXPECT_EQ(read_file(in("PART.DAT")), full);
  // Counts what came over the line in this session, not the length of the finished file.
  EXPECT_EQ(bytes, 10000 - from);
  EXPECT_EQ(listed, std::vector<std::string>{in("PART.DAT").string()});
  EXPECT_EQ(names_in_inbound(), std::vector<std::string>{"PART.DAT"});
  long size = 0, mtime = 0;
  ASSERT_TRUE(stat_local(in("PART.DAT").c_str(), size, mtime));
  EXPECT_EQ(mtime, kTime + 3600);

  // Complete now: a larger offer of the same time is another file.
  line.output.clear();
  const Bytes more = letters(12000);
  EXPECT_EQ(run({wire::zfile("part.dat", 12000, kTime + 3600), wire::file_stream(more, 1024),
                 close_batch(), wire::text("OO")}),
            1);
  EXPECT_EQ(read_file(in("PART.DAT")), full);
  EXPECT_EQ(read_file(in("PART.DA1")), more);
}

// A packet cut inside a message is resumed like any file, and named a packet only
// when whole; one of another size is another packet.
TEST_F(Receive, ACutPacketIsResumedAndNamedOnlyWhenWhole) {
  for (const char* line_ext : {"P03", "PKT"}) {
    SCOPED_TRACE(line_ext);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    std::snprintf(task_ext[EXT_PKT], 8, "%s", line_ext);
    const Bytes pkt = sample_bytes(6000, 3);
    const Bytes stream = wire::file_stream(pkt, 1024);
    EXPECT_EQ(run({wire::zfile("0000abcd.pkt", 6000, kTime),
                   Bytes(stream.begin(), stream.begin() + 3500)}),
              0);
    // The part's name ends in :6000, which keeps it out of both packet masks; a match would let an
    // unfinished packet pass for a whole one.
    for (const std::string& n : names_in_inbound())
      EXPECT_FALSE(plat::wild_match("*.PKT", n) || plat::wild_match("*.P03", n)) << n;

    line.output.clear();
    const long have = static_cast<long>(
        read_file(in(std::string(".qz-partial.0000ABCD.") + line_ext + ":6000")).size());
    ASSERT_GT(have, 0);
    EXPECT_EQ(run({wire::zfile("0000abcd.pkt", 6000, kTime + 7200),
                   wire::file_stream(pkt, 1024, true, have), close_batch(), wire::text("OO")}),
              1);
    EXPECT_EQ(zrpos_positions(), std::vector<long>{have});
    EXPECT_EQ(read_file(in("0000ABCD.PKT")), pkt);
    EXPECT_EQ(names_in_inbound(), std::vector<std::string>{"0000ABCD.PKT"});
  }
}

// A part belongs to the system that sent it: another system's offer of the same
// name and size starts afresh, and a sender that closes a batch without offering
// its cut packet again (it packed those messages anew) takes the part with it.
TEST_F(Receive, APartialBelongsToTheSystemThatSentIt) {
  const Bytes pkt = sample_bytes(6000, 5);
  const Bytes file = letters(6000);
  auto cut = [](const Bytes& b) {
    const Bytes s = wire::file_stream(b, 1024);
    return Bytes(s.begin(), s.begin() + 3500);
  };
  EXPECT_EQ(run({wire::zfile("0000abcd.pkt", 6000, kTime), cut(pkt)}, "2:999/2"), 0);
  line.output.clear();
  EXPECT_EQ(run({wire::zfile("big.dat", 6000, kTime), cut(file)}, "2:0999/02"), 0);
  EXPECT_EQ(names_in_inbound(), (std::vector<std::string>{".qz-partial.0000ABCD.PKT:6000:2.999.2.0",
                                                          ".qz-partial.BIG.DAT:6000:2.999.2.0"}));
  const long have = static_cast<long>(read_file(in(".qz-partial.BIG.DAT:6000:2.999.2.0")).size());
  ASSERT_GT(have, 0);

  // Another system offering a file of that name and size.
  line.output.clear();
  EXPECT_EQ(run({wire::zfile("big.dat", 6000, kTime + 60), wire::file_stream(file, 1024),
                 close_batch(), wire::text("OO")},
                "2:999/3"),
            1);
  // From 0, although a part of this name and size is there: that one belongs to 2:999/2.
  EXPECT_EQ(zrpos_positions(), std::vector<long>{0});
  EXPECT_EQ(read_file(in("BIG.DAT")), file);
  EXPECT_TRUE(fs::exists(in(".qz-partial.0000ABCD.PKT:6000:2.999.2.0")));

  // A batch that breaks off removes nothing.
  line.output.clear();
  EXPECT_EQ(run({wire::zfile("0000eeee.pkt", 6000, kTime), cut(pkt)}, "2:999/2"), 0);
  EXPECT_TRUE(fs::exists(in(".qz-partial.0000ABCD.PKT:6000:2.999.2.0")));

  // The sender again, with the file and a packet under another name.
  line.output.clear();
  const Bytes again = sample_bytes(4000, 6);
  EXPECT_EQ(run({wire::zfile("big.dat", 6000, kTime), wire::file_stream(file, 1024, true, have),
                 wire::zfile("0000beef.pkt", 4000, kTime), wire::file_stream(again, 1024),
                 close_batch(), wire::text("OO")},
                "2:999/2"),
            1);
  EXPECT_EQ(zrpos_positions(), (std::vector<long>{have, 0}));
  // BIG.DAT was taken by the file from 2:999/3 in the meantime, so the resumed file ends up under
  // the next free name.
  EXPECT_EQ(read_file(in("BIG.DA1")), file);
  EXPECT_EQ(read_file(in("0000BEEF.PKT")), again);
  // The parts of 0000ABCD and 0000EEEE are both gone, since their sender closed this batch without
  // offering them again.
  EXPECT_EQ(names_in_inbound(), (std::vector<std::string>{"0000BEEF.PKT", "BIG.DA1", "BIG.DAT"}));
}

// Unfinished files of an earlier version (the file under its own name, an empty
// marker beside it) are taken over; a partial file of another size is not resumed.
TEST_F(Receive, PartialsOfTheOlderKindAndOtherSizes) {
  const Bytes full = letters(8000);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> before;
    long resume_from;
  } const cases[] = {
      {"older kind, any time", {{"F.DAT", letters(3000)}, {".qz-partial.F.DAT", {}}}, 3000},
      {"another size", {{".qz-partial.F.DAT:9000", letters(3000)}}, 0},
      {"longer than offered", {{".qz-partial.F.DAT:8000", letters(9000)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    for (const auto& [n, b] : c.before) {
      write_file(in(n), b);
      utime_local(in(n).c_str(), kTime - 86400, kTime - 86400);
    }
    EXPECT_EQ(run({wire::zfile("f.dat", 8000, kTime), wire::file_stream(full, 1024, true, c.resume_from),
                   close_batch(), wire::text("OO")}),
              1);
    // In the last case the part has 9000 bytes and the offer 8000. A part longer than the file
    // cannot be its beginning, so the transfer starts at 0.
    EXPECT_EQ(zrpos_positions(), std::vector<long>{c.resume_from});
    EXPECT_EQ(read_file(in("F.DAT")), full);
    EXPECT_FALSE(fs::exists(in(".qz-partial.F.DAT")));
    EXPECT_FALSE(fs::exists(in(".qz-partial.F.DAT:8000")));
  }
}

// The sender's declared size is a limit: more data fails the file, and what was
// kept is no longer than declared.
TEST_F(Receive, DataPastTheDeclaredSizeFailsTheFile) {
  const Bytes big = letters(50000);
  EXPECT_EQ(run({wire::zfile("small.dat", 100, kTime), wire::file_stream(big, 1024),
                 close_batch(), wire::text("OO")}),
            0);
  EXPECT_TRUE(cancelled());
  EXPECT_TRUE(listed.empty());
  EXPECT_FALSE(fs::exists(in("SMALL.DAT")));
  for (const std::string& n : names_in_inbound()) EXPECT_LE(fs::file_size(in(n)), 100u) << n;

  // A file offered without a size has no limit from the one before it.
  line.output.clear();
  Bytes bare = wire::text("bare.dat");
  bare.push_back(0);
  const Bytes first = letters(100), second = letters(5000);
  EXPECT_EQ(run({wire::zfile("first.dat", 100, kTime), wire::file_stream(first, 1024),
                 wire::cat({wire::bin_header(ZFILE, 0), wire::subpacket(bare, 'k')}),
                 wire::file_stream(second, 1024), close_batch(), wire::text("OO")}),
            1);
  EXPECT_EQ(read_file(in("BARE.DAT")), second);
}

// Partial files that nobody resumed go after a week; younger ones and other files stay.
TEST_F(Receive, PartialsNotResumedForAWeekAreRemoved) {
  const std::time_t now = clock_.epoch();
  struct File {
    const char* name;
    long age_days;
    bool stays;
  } const files[] = {
      {".qz-partial.OLD.ZIP:5000", 8, false},
      {".qz-partial.YOUNG.ZIP:5000", 6, true},
      {"LEGACY.ZIP", 30, false},  // of the older kind: the file and its marker
      {".qz-partial.LEGACY.ZIP", 8, false},
      {"KEPT.ZIP", 30, true},
  };
  for (const File& f : files) {
    write_file(in(f.name), letters(100));
    // The extra minute puts each file a little past its whole days, so none sits exactly on a
    // limit. It must follow the write, which sets a new time.
    ASSERT_EQ(plat::set_mtime_ci(in(f.name).string(), now - f.age_days * 86400 - 60), 0);
  }
  // An empty batch is enough to bring on the clean-up; no file has to be offered for it.
  EXPECT_EQ(run({close_batch(), wire::text("OO")}), 15);
  // KEPT.ZIP and LEGACY.ZIP are equally old. Only the marker beside LEGACY.ZIP makes it a partial
  // file that may be removed.
  for (const File& f : files) EXPECT_EQ(fs::exists(in(f.name)), f.stays) << f.name;
}

// A marker of the older kind whose file is gone never takes a file that later comes
// in whole under that name.
TEST_F(Receive, AnOrphanMarkerOfTheOlderKindTakesNoNewFile) {
  write_file(in(".qz-partial.NEW.ZIP"), {});
  // Six days old, so the first batch does not find it expired. The clock later moves on two days,
  // and at eight days a marker still in place could take the finished NEW.ZIP with it.
  ASSERT_EQ(plat::set_mtime_ci(in(".qz-partial.NEW.ZIP").string(), clock_.epoch() - 6 * 86400), 0);
  const Bytes data = letters(700);
  EXPECT_EQ(run({wire::zfile("new.zip", 700, kTime), wire::file_stream(data, 1024), close_batch(),
                 wire::text("OO")}),
            1);
  clock_.set_ms(clock_.now_ms() + 2 * 86400 * 1000LL);
  EXPECT_EQ(run({close_batch(), wire::text("OO")}), 15);
  EXPECT_EQ(read_file(in("NEW.ZIP")), data);
  EXPECT_EQ(names_in_inbound(), std::vector<std::string>{"NEW.ZIP"});
}

// A file never comes in under a name the mailer gives its own work files.
TEST_F(Receive, NamesOfTheMailersOwnWorkAreNotTaken) {
  // A clash is avoided in one of two ways: the last character of the extension becomes an
  // underscore, as in MAIL.UN_, or an underscore goes in front of the name, as in _QZINSESS.001.
  struct Case {
    const char* offered;
    const char* stored;
  } const cases[] = {
      {"mail.unp", "MAIL.UN_"},           {"00000001.bad", "00000001.BA_"},
      {"QZINSESS.001", "_QZINSESS.001"}, {"fileinfo.003", "_FILEINFO.003"},
      {"$$EV$$.POL", "_$$EV$$.POL"},      {"1234ABCD.`01", "_1234ABCD.`01"},
      {"MSGCACH.QZ", "MSGCACH.Q_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    const Bytes data = letters(500);
    EXPECT_EQ(run({wire::zfile(c.offered, 500, kTime), wire::file_stream(data, 1024),
                   close_batch(), wire::text("OO")}),
              1);
    EXPECT_EQ(names_in_inbound(), std::vector<std::string>{c.stored});
    EXPECT_EQ(read_file(in(c.stored)), data);
  }
}

// A link in the inbound is never written through, whatever its name.
TEST_F(Receive, LinksInTheInboundAreNotFollowed) {
  const Bytes outside = letters(3000);
  write_file(dir / "outside.dat", outside);
  // The target has the time of the offer and 3000 of its 6000 bytes, and a marker will lie beside
  // the link: a plain file in that state would be resumed.
  utime_local((dir / "outside.dat").c_str(), kTime, kTime);
  std::snprintf(task_ext[EXT_PKT], 8, "P03");
  struct Case {
    const char* link;
    const char* offered;
  } const cases[] = {
      {"FILE.DAT", "file.dat"},  // looks like a partial file of ours to resume
      {"ABCD.P03", "abcd.pkt"},  // a packet is started again in place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    fs::create_symlink(dir / "outside.dat", in(c.link));
    write_file(in(std::string(".qz-partial.") + c.link), {});
    line.output.clear();
    // The stream starts at 3000, where a resume through the link would go on. The result of the
    // batch is left open; the test asks only that the target keeps its bytes and the link remains
    // a link.
    run({wire::zfile(c.offered, 6000, kTime), wire::file_stream(letters(6000), 1024, true, 3000),
         close_batch(), wire::text("OO")});
    EXPECT_EQ(read_file(dir / "outside.dat"), outside);
    EXPECT_TRUE(fs::is_symlink(in(c.link)));
  }
}

TEST_F(Receive, BadInput) {
  Bytes full = letters(6000);
  Bytes bad_header = wire::bin_header(ZDATA, 0);
  // Index 5 is the second position byte, after 2a 18 43, the type and the low byte: position 0
  // becomes 4096 and the check no longer fits.
  bad_header[5] ^= 0x10;
  Bytes stream = wire::file_stream(full, 1024);
  struct {
    const char* name;
    std::vector<Bytes> chunks;
    short result;
    bool complete;
  } cases[] = {
      {"five CANs mid-file",
       {wire::zfile("f.dat", 6000, kTime),
        wire::cat({Bytes(stream.begin(), stream.begin() + 2000), Bytes(10, 0x18)})},
       0, false},
      {"a header with a bad check, then the data",
       {wire::zfile("f.dat", 6000, kTime), bad_header, stream, close_batch(), wire::text("OO")},
       1, true},
      {"a subpacket of 70 KB",
       {wire::zfile("f.dat", 6000, kTime),
        wire::cat({wire::bin_header(ZDATA, 0), wire::subpacket(letters(70000), 'i')})},
       0, false},
      {"a 70 KB subpacket, then the data again",
       {wire::zfile("f.dat", 6000, kTime),
        wire::cat({wire::bin_header(ZDATA, 0), wire::subpacket(letters(70000), 'i')}), stream,
        close_batch(), wire::text("OO")},
       1, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    // This global outlives a case: CANs from the sender set it, and the next case must start
    // without it.
    transfer_abort = 0;
    EXPECT_EQ(run(c.chunks), c.result);
    const fs::path where = c.complete ? in("F.DAT") : in(".qz-partial.F.DAT:6000");
    ASSERT_TRUE(fs::exists(where));
    const Bytes got = read_file(where);
    if (c.complete) {
      EXPECT_EQ(got, full);
      EXPECT_EQ(listed.size(), 1u);
    } else {
      EXPECT_TRUE(listed.empty());
      // The part may be shorter than what was sent, but it must be a true beginning of the file,
      // or a later resume would build on wrong bytes.
      EXPECT_TRUE(std::equal(got.begin(), got.end(), full.begin()));
      EXPECT_TRUE(cancelled());
    }
  }
}

// A sender that repeats itself instead of sending the file uses up the retries:
// the file fails long before the sender tires.
TEST_F(Receive, RepeatsCountTowardTheRetryLimit) {
  // What the cases share is that the file does not grow by a byte. The repeated pieces are well
  // formed, so lack of progress has to use up the retries, not only damaged input.
  struct Case {
    const char* name;
    Bytes repeated;
  } const cases[] = {
      {"ZEOF at a wrong offset", wire::bin_header(ZEOF, 999)},
      {"the same offer", wire::zfile("f.dat", 6000, kTime)},
      {"empty data subpackets", wire::cat({wire::bin_header(ZDATA, 0), wire::subpacket({}, 'h')})},
      {"chat instead of data",
       wire::cat({wire::hex_header(ZCHDATA, 0), wire::subpacket(wire::text("hi"), 'h')})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
    line.output.clear();
    transfer_abort = 0;
    std::vector<Bytes> chunks = {wire::zfile("f.dat", 6000, kTime)};
    for (int i = 0; i < 200; ++i) chunks.push_back(c.repeated);
    EXPECT_EQ(run(chunks), 0);
    // 201 chunks were scripted, so more than 150 left means that at most 50 were read before the
    // receiver gave up.
    EXPECT_GT(chunks_left(), 150u);
    EXPECT_TRUE(listed.empty());
  }
}

TEST_F(Receive, AFailedWriteFailsTheFileAndKeepsWhatWasWritten) {
  // The file system refuses to grow the file past 3000 bytes, as a full disk would.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Only the soft limit goes down, so that it can be raised again afterwards; a lowered hard limit
  // could not be undone without privileges.
  small.rlim_cur = 3000;
  // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write fails with an error, which is what the receiver must handle.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  Bytes full = letters(10000);
  short r = run({wire::zfile("big.dat", 10000, kTime), wire::file_stream(full, 1024),
                 close_batch(), wire::text("OO")});
  // Put back before the checks, because the limit holds for the whole process and for whatever the
  // later tests write.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(listed.empty());
  // Nothing is counted for a file that failed, though 3000 of its bytes are on disk.
  EXPECT_EQ(bytes, 0);
  // 3000 is no block boundary: it is two blocks of 1024 and 952 bytes more, so what a partly
  // successful write got onto the disk is kept too.
  EXPECT_EQ(read_file(in(".qz-partial.BIG.DAT:10000")), Bytes(full.begin(), full.begin() + 3000));
}

TEST_F(Receive, SenderThatEndsAtOnce) {
  // 15 sets a batch that offered no file apart from 1 for one that went through and 0 for a
  // failure.
  EXPECT_EQ(run({close_batch(), wire::text("OO")}), 15);
  EXPECT_EQ(replies(), (std::vector<int>{ZRINIT, ZFIN}));
}

TEST_F(Receive, OperatorSkipsTheFile) {
  Bytes full = letters(20000);
  Bytes stream = wire::file_stream(full, 1024);
  plat::key_flush();
  // Alt-F2 while the data comes in.
  std::vector<Bytes> chunks = {wire::zfile("skip.me", 20000, kTime),
                               Bytes(stream.begin(), stream.begin() + 5000)};
  script(chunks);
  bool pressed = false;
  // A copy of the feeder that script installed, for the new callback to wrap: first come the two
  // chunks, on the next empty read the key, and after that the sender's closing.
  auto feed = line.on_starve;
  line.on_starve = [&] {
    if (chunks_left() > 0) {
      feed();
    } else if (!pressed) {
      pressed = true;
      // Pushed once, with the file part-way in, and without any bytes for the line, so the
      // receiver has to notice the key while it waits for data.
      plat::key_push(0x6900);
    } else {
      line.push(wire::cat({close_batch(), wire::text("OO")}));
    }
  };
  FILE* list = std::tmpfile();
  classZmodem z(1);
  EXPECT_EQ(z.Receive(nullptr, list), 1);
  std::fclose(list);
  bool skip_sent = false;
  // In Zmodem 'A' marks a binary header with a 16-bit check, so a ZSKIP sent as a hex header would
  // not count here.
  for (const auto& e : sent())
    if (e.kind == wire::Event::header && e.type == ZSKIP && e.format == 'A') skip_sent = true;
  EXPECT_TRUE(skip_sent);
  // What came in so far stays on disk.
  EXPECT_GT(read_file(in(".qz-partial.SKIP.ME:20000")).size(), 0u);
}

}  // namespace
