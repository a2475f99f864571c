// The sending side of netmail as a tosser's scan does it: the netmail scan of a
// folder of unsent messages (its cache made afresh), each routed to its task;
// the packet of that task; and, the packet confirmed, every message booked as
// sent. Prints the CPU and wall time of each step.
//
//   bench_pack [messages]        in a folder of its own, 10,000 messages unless told
//   bench_pack --write DIR N     only writes N messages into DIR/net (DIR/out beside)
//   bench_pack --run DIR         the job on DIR/net, its packet left in DIR/out
//
// The messages go from 2:999/1 to 2:999/2, routed there by a Route-To of every
// address, as a peer's scan of the same folder routes them.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/pattern_node.h"
#include "mailer/core/route_lists.h"
#include "mailer/core/schedule.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/netmail_scan.h"
#include "mailer/outbound/pack.h"
#include "mailer/outbound/routes.h"
#include "mailer/outbound/sent_journal.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "tests/mailer/outbound/bench/bench_setup.h"

namespace fs = std::filesystem;

namespace {

void configure(const fs::path& root) {
  bench::configure(root / "net", root / "out", root / "out");
  for (auto& e : event_table) e = _EventRecord{};
  event_table[0].letter = 'A';
  event_table[0].days = DAY_ALL;
  event_table[0].end = 1439;
}

int write_set(const fs::path& root, long count) {
  for (const char* d : {"net", "out"}) fs::create_directories(root / d);
  configure(root);
  const std::string text = bench::kMessageText;
  // One message through the writer, copied to the others.
  std::string first = std::string(cfg.netmail_dir) + "1.MSG";
  {
    plat::FilePtr f = msg_write_header(first, "2:999/1", "2:999/2", "Sender Name",
                                       "Addressee Name", "Subject of the message",
                                       static_cast<_MsgAttr>(MSG_PRIVATE | MSG_LOCAL));
    if (!f || std::fwrite(text.data(), 1, text.size() + 1, f.get()) != text.size() + 1) return 1;
  }
  std::ifstream in(first, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (long i = 2; i <= count; ++i)
    std::ofstream(root / "net" / (std::to_string(i) + ".MSG"), std::ios::binary) << bytes;
  return 0;
}

struct Stamp {
  double cpu = 0, wall = 0;
  static Stamp now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    Stamp s;
    s.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    s.wall = static_cast<double>(plat::clock().monotonic_ms()) / 1000.0;
    return s;
  }
};

void print_step(const char* name, const Stamp& from, const Stamp& to) {
  std::printf("%-16s cpu %.3f s  wall %.3f s\n", name, to.cpu - from.cpu, to.wall - from.wall);
}

int run_job(const fs::path& root) {
  configure(root);
  // Route-To 2:999/2 *, and every address may be sent to.
  std::deque<_PatternNode> nodes;
  nodes.emplace_back();
  nodes.emplace_back();
  std::snprintf(nodes.back().text, sizeof nodes.back().text, "*");
  nodes.front().next = &nodes.back();
  send_to_list = &nodes.front();
  AddSysToRoute("2:999/2", "*");
  TaskList task_list;
  tasks = &task_list;

  const Stamp t0 = Stamp::now();
  netmail_scan();
  const Stamp t1 = Stamp::now();
  const char* made = tasks->Find("2:999/2", 0) ? pack_netmail() : nullptr;
  const std::string packet = made ? made : "";
  const Stamp t2 = Stamp::now();
  std::vector<std::uint32_t> booked;
  if (!packet.empty() && journal_confirm(packet)) journal_finish(packet, &booked);
  const Stamp t3 = Stamp::now();

  print_step("scan and route", t0, t1);
  print_step("pack", t1, t2);
  print_step("book as sent", t2, t3);
  print_step("whole job", t0, t3);
  std::printf("booked          %zu\n", booked.size());
  send_to_list = nullptr;
  FreeRoutes();
  tasks = nullptr;
  return booked.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG");
  std::snprintf(product_title, sizeof product_title, "Tessaron/2+");
  std::freopen("/dev/null", "w", stderr);  // the log's lines
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
    return write_set(argv[2], std::atol(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "--run") == 0) return run_job(argv[2]);
  const long count = argc > 1 ? std::atol(argv[1]) : 10000;
  char tmpl[] = "/tmp/qzpXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  int rc = write_set(root, count);
  if (rc == 0) {
    std::printf("messages        %ld\n", count);
    rc = run_job(root);
  }
  fs::remove_all(root);
  return rc;
}
