// vmodem: Hayes modems on pseudo-terminals, joined by a dial plan. A test rig.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/pty.h"
#include "tools/vmodem/dial_plan.h"
#include "tools/vmodem/exchange.h"

namespace {

const char kUsage[] =
    "usage: vmodem --line NUMBER=PATH [--line NUMBER=PATH...] [options]\n"
    "\n"
    "Presents one Hayes modem per --line on a pseudo-terminal whose slave is linked\n"
    "at PATH; dialling NUMBER from another line rings it. Prints \"vmodem ready\" on\n"
    "standard output once every link exists. Ends on SIGTERM, SIGINT or SIGHUP and\n"
    "removes its links.\n"
    "\n"
    "options:\n"
    "  --plan FILE        dial plan entries, one per line\n"
    "  --dial 'ENTRY'     one dial plan entry (repeatable; a later entry for a number wins)\n"
    "  --rate BPS         CONNECT rate (default 33600)\n"
    "  --pace             deliver data at BPS/10 bytes a second (start and stop bits)\n"
    "  --noise N          change one data byte in N (default 0: none)\n"
    "  --seed S           seed of the noise (default 1)\n"
    "  --dial-ms MS       ATD to first ring or result (default 1000)\n"
    "  --ring-ms MS       between rings (default 6000)\n"
    "  --connect-ms MS    answer to CONNECT (default 500)\n"
    "  --extended         power-on W1: CARRIER, PROTOCOL, COMPRESSION lines before CONNECT\n"
    "  --trace DIR        DIR/NUMBER.in, DIR/NUMBER.out: every byte from and to a line's user\n"
    "  --log FILE         events with times; '-' is standard error\n"
    "\n"
    "dial plan entry:  NUMBER ACTION [rate=BPS] [cwd=DIR] [stderr=FILE] [PROGRAM ARGS...]\n"
    "  NUMBER   digits dialled (other characters ignored: 1-555-0002 = 15550002), or *\n"
    "           for every number without an entry; a line's own number rings it\n"
    "  ring LINE         ring the line with that number\n"
    "  exec PROGRAM ...  run PROGRAM (no shell) on a fresh pseudo-terminal as its\n"
    "                    standard input and output; CONNECT when it starts, NO CARRIER\n"
    "                    when it ends; cwd= and stderr= apply to it\n"
    "  busy | noanswer | nodialtone | nocarrier   that result after --dial-ms\n"
    "  a number with no entry and no * entry gives NO CARRIER.\n"
    "\n"
    "lines: DTR is the user's output speed (B0 = off); carrier is ws_xpixel of the\n"
    "window size (1 = on). Power-on profile E1 V1 Q0 W0 &C1 &D2 S0=0 S2=43 S7=50 S12=50.\n";

// The programs of "exec" entries.
class Programs : public vmodem::ProgramHost {
 public:
  int start(const vmodem::PlanEntry& e) override {
    std::string err;
    auto child = plat::PtyChild::spawn(e.argv, e.cwd, e.stderr_path, err);
    if (!child) {
      std::fprintf(stderr, "vmodem: %s\n", err.c_str());
      return -1;
    }
    int id = next_id_++;
    live_[id] = std::move(child);
    return id;
  }
  void stop(int id) override {
    auto it = live_.find(id);
    if (it == live_.end()) return;
    it->second->hangup();
    dying_.push_back(std::move(it->second));
    live_.erase(it);
  }
  std::map<int, std::unique_ptr<plat::PtyChild>>& live() { return live_; }
  void reap() {
    for (auto it = dying_.begin(); it != dying_.end();)
      it = (*it)->ended() ? dying_.erase(it) : it + 1;
  }

 private:
  int next_id_ = 0;
  std::map<int, std::unique_ptr<plat::PtyChild>> live_;
  std::vector<std::unique_ptr<plat::PtyChild>> dying_;
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f && f != stderr) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct LineIo {
  std::unique_ptr<plat::PtyModem> pty;
  File trace_in, trace_out;
  bool carrier_shown = false;
};

bool parse_long(const char* s, long& out) {
  char* end = nullptr;
  out = std::strtol(s, &end, 10);
  return end && *end == 0 && end != s && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  vmodem::Settings settings;
  vmodem::DialPlan plan;
  std::vector<std::pair<std::string, std::string>> line_args;
  std::string trace_dir, log_path;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vmodem: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](const char* name) {
      long v;
      const char* s = value(name);
      if (!parse_long(s, v)) {
        std::fprintf(stderr, "vmodem: %s: bad number '%s'\n", name, s);
        std::exit(2);
      }
      return v;
    };
    std::string err;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--line") {
      std::string v = value("--line");
      std::size_t eq = v.find('=');
      if (eq == std::string::npos || vmodem::normalise_number(v.substr(0, eq)).empty()) {
        std::fprintf(stderr, "vmodem: --line wants NUMBER=PATH, not '%s'\n", v.c_str());
        return 2;
      }
      line_args.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--plan") {
      if (!plan.load(value("--plan"), err)) {
        std::fprintf(stderr, "vmodem: %s\n", err.c_str());
        return 2;
      }
    } else if (a == "--dial") {
      if (!plan.add(value("--dial"), err)) {
        std::fprintf(stderr, "vmodem: --dial: %s\n", err.c_str());
        return 2;
      }
    } else if (a == "--rate") {
      settings.rate = number("--rate");
    } else if (a == "--pace") {
      settings.pace = true;
    } else if (a == "--noise") {
      settings.noise = static_cast<std::uint32_t>(number("--noise"));
    } else if (a == "--seed") {
      settings.seed = static_cast<std::uint64_t>(number("--seed"));
    } else if (a == "--dial-ms") {
      settings.dial_ms = number("--dial-ms");
    } else if (a == "--ring-ms") {
      settings.ring_ms = number("--ring-ms");
    } else if (a == "--connect-ms") {
      settings.connect_ms = number("--connect-ms");
    } else if (a == "--extended") {
      settings.extended = true;
    } else if (a == "--trace") {
      trace_dir = value("--trace");
    } else if (a == "--log") {
      log_path = value("--log");
    } else {
      std::fprintf(stderr, "vmodem: unknown option '%s' (--help)\n", a.c_str());
      return 2;
    }
  }
  if (line_args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (settings.rate <= 0) settings.rate = 33600;

  plat::install_stop_signals();
  File log;
  if (log_path == "-") log.reset(stderr);
  else if (!log_path.empty()) log.reset(std::fopen(log_path.c_str(), "a"));

  Programs programs;
  vmodem::Exchange ex(settings, plan, &programs);
  std::vector<LineIo> io(line_args.size());
  for (std::size_t i = 0; i < line_args.size(); ++i) {
    std::string err;
    io[i].pty = plat::PtyModem::create(line_args[i].second, err);
    if (!io[i].pty) {
      std::fprintf(stderr, "vmodem: %s\n", err.c_str());
      return 1;
    }
    int n = ex.add_line(line_args[i].first);
    if (!trace_dir.empty()) {
      std::string base = trace_dir + "/" + ex.line_number(n);
      io[i].trace_in.reset(std::fopen((base + ".in").c_str(), "wb"));
      io[i].trace_out.reset(std::fopen((base + ".out").c_str(), "wb"));
    }
  }
  std::printf("vmodem ready\n");
  std::fflush(stdout);

  plat::Clock& clk = plat::clock();
  const std::int64_t t0 = clk.monotonic_ms();
  std::vector<char> buf(4096);
  std::vector<plat::PollItem> items;
  auto show_carrier = [&](bool rising) {
    for (std::size_t i = 0; i < io.size(); ++i) {
      bool c = ex.carrier(static_cast<int>(i));
      if (c != io[i].carrier_shown && c == rising) {
        io[i].pty->set_carrier(c);
        io[i].carrier_shown = c;
      }
    }
  };

  while (!plat::stop_requested()) {
    std::int64_t now = clk.monotonic_ms();
    for (std::size_t i = 0; i < io.size(); ++i) {
      // The program holding the line died or closed it: DTR drops, as on a serial port.
      if (io[i].pty->users_left(now)) {
        ex.set_dtr(static_cast<int>(i), false, now);
        // Nobody holds the port: what the modem says now reaches no one.
        ex.to_user(static_cast<int>(i)).clear();
      }
      ex.set_dtr(static_cast<int>(i), io[i].pty->dtr(), now);
    }
    ex.tick(now);
    for (const std::string& e : ex.take_events()) {
      if (!log) continue;
      std::fprintf(log.get(), "%9.3f %s\n", static_cast<double>(now - t0) / 1000.0, e.c_str());
      std::fflush(log.get());
    }

    // Carrier rises before "CONNECT" is written, as a modem raises DCD first.
    show_carrier(true);
    items.clear();
    for (std::size_t i = 0; i < io.size(); ++i) {
      plat::PollItem p;
      p.fd = io[i].pty->fd();
      p.want_read = ex.wants_input(static_cast<int>(i));
      p.want_write = !ex.to_user(static_cast<int>(i)).empty();
      items.push_back(p);
    }
    std::vector<int> prog_ids;
    for (auto& [id, child] : programs.live()) {
      plat::PollItem p;
      p.fd = child->fd();
      p.want_read = ex.program_wants_input(id);
      std::string* q = ex.to_program(id);
      p.want_write = q && !q->empty();
      items.push_back(p);
      prog_ids.push_back(id);
    }
    // DTR has no event of its own: look at it at least every 10 ms.
    std::int64_t wait = std::min<std::int64_t>(ex.next_wake(now) - now, 10);
    plat::poll_items(items, static_cast<int>(std::max<std::int64_t>(wait, 0)));
    now = clk.monotonic_ms();

    for (std::size_t i = 0; i < io.size(); ++i) {
      const plat::PollItem& p = items[i];
      int line = static_cast<int>(i);
      if (p.readable) {
        long r = io[i].pty->read(buf.data(), buf.size());
        if (r > 0) {
          // A user raises DTR and writes at once: look at DTR after its bytes came.
          ex.set_dtr(line, io[i].pty->dtr(), now);
          if (io[i].trace_in) std::fwrite(buf.data(), 1, static_cast<std::size_t>(r), io[i].trace_in.get());
          ex.user_input(line, buf.data(), static_cast<std::size_t>(r), now);
        }
      }
      std::string& out = ex.to_user(line);
      if (!out.empty()) {
        long w = io[i].pty->write(out.data(), out.size());
        if (w > 0) {
          if (io[i].trace_out) std::fwrite(out.data(), 1, static_cast<std::size_t>(w), io[i].trace_out.get());
          out.erase(0, static_cast<std::size_t>(w));
        }
      }
    }
    for (std::size_t k = 0; k < prog_ids.size(); ++k) {
      int id = prog_ids[k];
      auto it = programs.live().find(id);
      if (it == programs.live().end()) continue;
      const plat::PollItem& p = items[io.size() + k];
      if (p.readable) {
        long r = it->second->read(buf.data(), buf.size());
        if (r < 0) {
          ex.program_ended(id, now);
          continue;
        }
        if (r > 0) ex.program_output(id, buf.data(), static_cast<std::size_t>(r), now);
      }
      std::string* q = ex.to_program(id);
      if (q && !q->empty()) {
        long w = it->second->write(q->data(), q->size());
        if (w > 0) q->erase(0, static_cast<std::size_t>(w));
      }
    }
    programs.reap();
    for (auto& t : io) {
      if (t.trace_in) std::fflush(t.trace_in.get());
      if (t.trace_out) std::fflush(t.trace_out.get());
    }
    // Carrier drops after "NO CARRIER" was written and traced.
    show_carrier(false);
  }
  return 0;
}
