// Time to write, pack and unpack a folder of netmail: one task holding every message,
// its packet unpacked into an empty netmail folder; then the netmail scan of that
// folder, once rebuilding its cache and once served from it.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/netmail_scan.h"
#include "mailer/outbound/pack.h"
#include "mailer/outbound/task_list.h"
#include "mailer/outbound/unpack.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "tests/mailer/outbound/bench/bench_setup.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::int64_t start_ms) {
  return static_cast<double>(plat::clock().monotonic_ms() - start_ms) / 1000.0;
}

// The process's CPU seconds in user and in system mode, and its read calls so far.
struct Spent {
  double user = 0, system = 0;
  long reads = 0;
};

Spent spent() {
  Spent s;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  s.user = static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6;
  s.system = static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscr:") s.reads = value;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 10000;
  LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG");
  std::snprintf(product_title, sizeof product_title, "Tessaron/2+");
  char tmpl[] = "/tmp/qzbXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  for (const char* d : {"in", "netmail", "packets"}) fs::create_directories(root / d);
  bench::configure(root / "netmail", root / "packets", root / "in");
  auto& s = cfg;
  TaskList task_list;
  tasks = &task_list;
  task_list.NewTask("2:999/1");  // to ourselves, so that the unpacker keeps every message

  const std::string text = bench::kMessageText;
  // One message through the writer, copied to the others: creating each new name
  // through the look-up without regard to case would scan the folder every time.
  std::string first = std::string(s.netmail_dir) + "1.MSG";
  {
    plat::FilePtr f = msg_write_header(first, "2:999/2.3", "2:999/1", "Sender Name",
                                       "Addressee Name", "Subject of the message", MSG_PRIVATE);
    if (!f) return 1;
    std::fwrite(text.data(), 1, text.size(), f.get());
  }
  std::ifstream in(first, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (long i = 1; i <= count; ++i) {
    if (i > 1)
      std::ofstream(root / "netmail" / (std::to_string(i) + ".MSG"), std::ios::binary) << bytes;
    task_list.AddMessage(std::to_string(i).c_str(), 0, 0, 0);
  }

  std::int64_t t0 = plat::clock().monotonic_ms();
  const char* pkt = pack_netmail();
  double pack_s = seconds_since(t0);
  if (!pkt || !*pkt) return 1;
  const auto pkt_size = fs::file_size(pkt);
  fs::rename(pkt, root / "in" / fs::path(pkt).filename());
  fs::remove_all(root / "netmail");
  fs::create_directories(root / "netmail");

  std::freopen("/dev/null", "w", stderr);  // the log writes every message's line
  const Spent before = spent();
  t0 = plat::clock().monotonic_ms();
  int stored = unpack_folder(s.inbound_dir);
  double unpack_s = seconds_since(t0);
  const Spent after = spent();

  task_list.DeleteAll();
  t0 = plat::clock().monotonic_ms();
  netmail_scan();
  double rebuild_s = seconds_since(t0);
  task_list.DeleteAll();
  t0 = plat::clock().monotonic_ms();
  netmail_scan();
  double cached_s = seconds_since(t0);

  std::printf("messages        %ld\n", count);
  std::printf("pack            %.3f s  (%ld bytes)\n", pack_s, static_cast<long>(pkt_size));
  std::printf("unpack          %.3f s  (%d stored; CPU %.3f s user, %.3f s system; %ld reads)\n",
              unpack_s, stored, after.user - before.user, after.system - before.system,
              after.reads - before.reads);
  std::printf("scan, rebuild   %.3f s\n", rebuild_s);
  std::printf("scan, cached    %.3f s\n", cached_s);
  tasks = nullptr;
  fs::remove_all(root);
  return stored == count ? 0 : 1;
}
