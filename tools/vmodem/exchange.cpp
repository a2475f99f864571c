/*
 * Simulates modems that take AT commands and joins their calls, either line to line or line to
 * program. Bytes from user_input are parsed as commands or, once a line is online, queued in a
 * Channel; tick moves calls from dialing to up and lets pump deliver the queues. A Line and its
 * Call point at each other, so finished calls are first detached from their lines and marked dead,
 * and sweep frees them later. Time comes in as the now argument, in milliseconds; no clock is read
 * here.
 */
#include "tools/vmodem/exchange.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vmodem {
namespace {

// Bytes a direction may hold before its sender is no longer read.
constexpr std::size_t kQueueLimit = 16384;
// How long bytes on their way may take to arrive after one side left (ms).
constexpr std::int64_t kDrainMs = 5000;

// The caller is in waiting while the called line is in ringing; both then go through connecting to
// online. In online_cmd the call is still up but the user's bytes are commands again.
enum class St { idle, ringing, dialing, waiting, connecting, online, online_cmd };

struct ResultCode {
  const char* text;
  int code;
};
const ResultCode result_codes[] = {
    {"OK", 0}, {"CONNECT", 1}, {"RING", 2}, {"NO CARRIER", 3}, {"ERROR", 4},
    {"NO DIALTONE", 6}, {"BUSY", 7}, {"NO ANSWER", 8},
};

}  // namespace

// One direction of a call: bytes on their way, released at the line's pace.
struct Exchange::Channel {
  std::string pending;
  double credit = 0;
  std::int64_t last_ms = -1;
  long bytes_per_sec = 0;  // 0: as fast as they come
  std::uint32_t noise = 0;
  std::mt19937_64 rng;

  // Moves the bytes that may go now from pending to dest. A null dest means the receiver takes
  // nothing at the moment: credit still builds up to its cap, and the bytes stay queued. At 3360
  // bytes a second, 5 ms earn 16.8, so 16 bytes go and 0.8 is carried over.
  void release(std::int64_t now, std::string* dest) {
    std::size_t n = pending.size();
    if (bytes_per_sec > 0) {
      if (last_ms < 0) last_ms = now;
      credit += static_cast<double>(now - last_ms) * static_cast<double>(bytes_per_sec) / 1000.0;
      last_ms = now;
      // At most 20 ms worth at once, so an idle line does not save up a burst.
      double cap = std::max(1.0, static_cast<double>(bytes_per_sec) / 50.0);
      // The cap's floor of 1 matters below 50 bytes a second, where a 20 ms share is less than one
      // byte and nothing would ever be sent.
      credit = std::min(credit, cap);
      n = std::min(n, static_cast<std::size_t>(credit));
    }
    if (!dest) return;
    n = std::min(n, dest->size() < kQueueLimit ? kQueueLimit - dest->size() : std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) {
      char c = pending[i];
      // XOR with a value from 1 to 255 changes the byte every time; 0 would leave it as it was.
      if (noise && rng() % noise == 0) c = static_cast<char>(c ^ static_cast<char>(1 + rng() % 255));
      *dest += c;
    }
    pending.erase(0, n);
    if (bytes_per_sec > 0) credit -= static_cast<double>(n);
  }
};

struct Exchange::Line {
  int index = 0;
  std::string number;
  std::string out;
  St st = St::idle;
  Call* call = nullptr;
  bool dtr = true;
  bool carrier_on = false;

  bool echo = true, verbose = true, quiet = false;
  int amp_c = 1, amp_d = 2, w = 0;
  int s[256] = {};
  int sel_reg = 0;
  std::string cmd, last_cmd;

  std::int64_t next_ring = 0;
  // "+++": time of the last byte, count of escape characters, time of the last one.
  std::int64_t last_in = 0, plus_last = 0;
  int plus = 0;
  bool esc_wait = false;

  bool dtr_ok() const { return amp_d == 0 || dtr; }
  // S12 counts fiftieths of a second, so the default 50 makes 1000 ms.
  std::int64_t guard_ms() const { return static_cast<std::int64_t>(s[12]) * 20; }
};

// The far side is a line (callee) or a program (prog, -1 for none), never both. Once the call is
// up either side can go first; the call then lives on with one of the gone flags set while the
// remaining bytes are delivered.
struct Exchange::Call {
  enum Phase { dialing, ringing, connecting, up };
  Line* caller = nullptr;
  Line* callee = nullptr;
  int prog = -1;
  PlanEntry entry;
  long rate = 0;
  Phase phase = dialing;
  std::int64_t due = 0;
  bool caller_gone = false, far_gone = false;
  std::int64_t drain_until = 0;
  bool dead = false;
  Channel to_far, to_caller;
  std::string to_prog;
};

Exchange::Exchange(const Settings& s, const DialPlan& plan, ProgramHost* host)
    : s_(s), plan_(plan), host_(host) {}

Exchange::~Exchange() {
  for (auto& c : calls_)
    if (c->prog >= 0 && !c->far_gone && host_) host_->stop(c->prog);
}

int Exchange::add_line(const std::string& number) {
  auto l = std::make_unique<Line>();
  l->index = static_cast<int>(lines_.size());
  l->number = normalise_number(number);
  reset_profile(*l);
  update_carrier(*l);
  lines_.push_back(std::move(l));
  return static_cast<int>(lines_.size()) - 1;
}

const std::string& Exchange::line_number(int line) const { return lines_[line]->number; }
std::string& Exchange::to_user(int line) { return lines_[line]->out; }
bool Exchange::carrier(int line) const { return lines_[line]->carrier_on; }

bool Exchange::wants_input(int line) const {
  const Line& l = *lines_[line];
  if (l.st != St::online || !l.call) return true;
  const Channel& ch = l.call->caller == &l ? l.call->to_far : l.call->to_caller;
  return ch.pending.size() < kQueueLimit;
}

std::vector<std::string> Exchange::take_events() {
  std::vector<std::string> e;
  e.swap(events_);
  return e;
}

void Exchange::event(const Line& l, const std::string& text) {
  events_.push_back("[" + l.number + "] " + text);
}

// Clearing the registers leaves S0 at 0, so automatic answering is off. The call, DTR and a
// half-typed command are untouched.
void Exchange::reset_profile(Line& l) {
  l.echo = true;
  l.verbose = true;
  l.quiet = false;
  l.amp_c = 1;
  l.amp_d = 2;
  l.w = s_.extended ? 1 : 0;
  std::fill(std::begin(l.s), std::end(l.s), 0);
  l.s[2] = '+';
  l.s[3] = '\r';
  l.s[4] = '\n';
  l.s[5] = 8;
  l.s[6] = 2;
  l.s[7] = 50;
  l.s[8] = 2;
  l.s[10] = 14;
  l.s[12] = 50;
  l.sel_reg = 0;
  update_carrier(l);
}

// &C0 holds the carrier on permanently; otherwise it follows the call, including while the user is
// in command mode. A change of st, call or amp_c that affects this has to be followed by another
// run.
void Exchange::update_carrier(Line& l) {
  bool in_call = (l.st == St::online || l.st == St::online_cmd) && l.call;
  l.carrier_on = l.amp_c == 0 || in_call;
}

void Exchange::result(Line& l, const std::string& text) {
  event(l, text);
  if (l.quiet) return;
  char cr = static_cast<char>(l.s[3]), lf = static_cast<char>(l.s[4]);
  if (l.verbose) {
    l.out += cr;
    l.out += lf;
    l.out += text;
    l.out += cr;
    l.out += lf;
    return;
  }
  for (const ResultCode& r : result_codes) {
    // Matching by prefix lets "CONNECT 33600" come out as 1.
    if (text.rfind(r.text, 0) == 0) {
      l.out += std::to_string(r.code);
      l.out += cr;
      return;
    }
  }
  // Information (ATI, S-register values) has no number.
  l.out += text;
  l.out += cr;
  l.out += lf;
}

void Exchange::connect_result(Line& l, long rate) {
  std::string r = std::to_string(rate);
  if (l.w == 1 && l.verbose) {
    result(l, "CARRIER " + r);
    result(l, "PROTOCOL: LAP-M");
    result(l, "COMPRESSION: V42BIS");
  }
  result(l, "CONNECT " + r);
}

void Exchange::user_input(int line, const char* data, std::size_t n, std::int64_t now) {
  Line& l = *lines_[line];
  // The state is looked at again for each byte, since one byte can change it: the CR that ends
  // ATD5 starts dialling, and a byte right behind it already abandons the call.
  for (std::size_t i = 0; i < n; ++i) {
    if (!l.dtr_ok()) break;  // a modem heeding DTR ignores what it is sent without it
    char c = data[i];
    switch (l.st) {
      case St::idle:
      case St::ringing:
      case St::online_cmd:
        command_byte(l, c, now);
        break;
      case St::dialing:
      case St::waiting:
      case St::connecting:
        // A key pressed while a call is made abandons it.
        leave(*l.call, l.call->caller == &l, "NO CARRIER", now);
        break;
      case St::online:
        online_byte(l, c, now);
        break;
    }
  }
  sweep();
}

void Exchange::command_byte(Line& l, char c, std::int64_t now) {
  if (l.echo) l.out += c;
  if (c == static_cast<char>(l.s[3])) {
    std::string line;
    line.swap(l.cmd);
    execute(l, line, now);
    return;
  }
  if (c == static_cast<char>(l.s[5])) {
    if (!l.cmd.empty()) l.cmd.pop_back();
    return;
  }
  if (c == '/' && (l.cmd == "A" || l.cmd == "a")) {
    l.cmd.clear();
    if (!l.last_cmd.empty()) execute(l, l.last_cmd, now);
    return;
  }
  if (static_cast<unsigned char>(c) < ' ') return;
  if (l.cmd.size() < 255) l.cmd += c;
}

// Runs the commands after AT from left to right. A, D and O end the line and give their own
// result; the others go on to the final OK. An ERROR stops the line, but what ran before it stays
// in effect. Text before AT is skipped, and a line without AT gets no reply.
void Exchange::execute(Line& l, const std::string& raw, std::int64_t now) {
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(raw[i])) == 'A' &&
        std::toupper(static_cast<unsigned char>(raw[i + 1])) == 'T') {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;
  // For A/, raw is last_cmd itself. That string starts with AT, so at is 0 and this assignment
  // leaves raw unchanged for the substr below.
  l.last_cmd = raw.substr(at);
  event(l, "command " + l.last_cmd);
  const std::string body = raw.substr(at + 2);
  const std::size_t n = body.size();
  std::size_t i = 0;
  // No digits read as 0, so H means H0. The clamp at 99999 keeps the next multiplication inside
  // int.
  auto number = [&]() {
    int v = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(body[i])))
      v = std::min(v * 10 + (body[i++] - '0'), 99999);
    return v;
  };
  // A line that is only ringing does not count, so H and Z leave an incoming call ringing.
  auto in_call = [&]() { return l.call && l.st != St::ringing; };
  while (i < n) {
    char ch = static_cast<char>(std::toupper(static_cast<unsigned char>(body[i++])));
    switch (ch) {
      case ' ':
        break;
      case 'A':
        answer(l, now);
        return;
      case 'D':
        dial(l, body.substr(i), now);
        return;
      case 'E': l.echo = number() != 0; break;
      case 'V': l.verbose = number() != 0; break;
      case 'Q': l.quiet = number() != 0; break;
      case 'W': l.w = number(); break;
      case 'H':
        if (number() == 0 && in_call()) leave(*l.call, l.call->caller == &l, nullptr, now);
        break;
      case 'O':
        number();
        // Going back online needs the other side still present; while the last bytes of a departed
        // one drain, the answer is NO CARRIER.
        if (l.st == St::online_cmd && l.call && l.call->phase == Call::up &&
            !(l.call->caller == &l ? l.call->far_gone : l.call->caller_gone)) {
          l.st = St::online;
          l.last_in = now;
          connect_result(l, l.call->rate);
        } else {
          result(l, "NO CARRIER");
        }
        return;
      case 'Z':
        number();
        if (in_call()) leave(*l.call, l.call->caller == &l, nullptr, now);
        reset_profile(l);
        break;
      case 'S': {
        int r = number();
        l.sel_reg = r;
        if (i < n && body[i] == '=') {
          ++i;
          int v = number();
          if (r > 255) {
            result(l, "ERROR");
            return;
          }
          // Keeps the low byte, so S7=300 stores 44.
          l.s[r] = v & 0xFF;
        } else if (i < n && body[i] == '?') {
          ++i;
          char buf[16];
          std::snprintf(buf, sizeof buf, "%03d", r <= 255 ? l.s[r] : 0);
          result(l, buf);
        }
        break;
      }
      case '?': {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%03d", l.sel_reg <= 255 ? l.s[l.sel_reg] : 0);
        result(l, buf);
        break;
      }
      case 'I':
        number();
        result(l, "vmodem virtual Hayes modem");
        break;
      // Accepted and without effect: speaker, dialling method, result set...
      case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'T': case 'X':
      case 'Y':
        number();
        break;
      case '&': {
        char k = i < n ? static_cast<char>(std::toupper(static_cast<unsigned char>(body[i]))) : 0;
        if (k < 'A' || k > 'Z') {
          result(l, "ERROR");
          return;
        }
        ++i;
        int v = number();
        if (k == 'C') {
          l.amp_c = v;
          update_carrier(l);
        } else if (k == 'D') {
          l.amp_d = v;
        } else if (k == 'F') {
          reset_profile(l);
        } else if (k == 'V') {
          char buf[128];
          std::snprintf(buf, sizeof buf,
                        "E%d Q%d V%d W%d &C%d &D%d S00:%03d S02:%03d S07:%03d S12:%03d",
                        l.echo, l.quiet, l.verbose, l.w, l.amp_c, l.amp_d, l.s[0], l.s[2],
                        l.s[7], l.s[12]);
          result(l, buf);
        }
        break;
      }
      case '\\':
      case '%':
        if (i < n) ++i;
        number();
        break;
      case '+':
        while (i < n && body[i] != ';') ++i;
        if (i < n) ++i;
        break;
      default:
        result(l, "ERROR");
        return;
    }
  }
  result(l, "OK");
}

Exchange::Line* Exchange::line_by_number(const std::string& number) {
  for (auto& l : lines_)
    if (l->number == number) return l.get();
  return nullptr;
}

void Exchange::dial(Line& l, const std::string& dialled, std::int64_t now) {
  if (l.call) {
    // An incoming call still ringing is dropped by going off hook to dial.
    leave(*l.call, l.call->caller == &l, nullptr, now);
    // Freeing here is allowed because dial is reached only from user_input, never while tick is
    // walking calls_.
    sweep();
  }
  // Drops letters such as the T of ATDT, so "T1-555-0002" becomes 15550002.
  std::string number = normalise_number(dialled);
  auto c = std::make_unique<Call>();
  c->caller = &l;
  // An entry in the plan wins over a line with that number, and "*" is tried only when neither
  // exists.
  if (const PlanEntry* e = plan_.find(number)) {
    c->entry = *e;
  } else if (line_by_number(number)) {
    c->entry.action = Action::ring;
    c->entry.target = number;
  } else if (const PlanEntry* any = plan_.any()) {
    c->entry = *any;
  } else {
    c->entry.action = Action::nocarrier;
  }
  c->entry.number = number;
  c->rate = c->entry.rate > 0 ? c->entry.rate : s_.rate;
  c->phase = Call::dialing;
  c->due = now + s_.dial_ms;
  l.st = St::dialing;
  l.call = c.get();
  event(l, "dial " + number);
  calls_.push_back(std::move(c));
}

void Exchange::dial_due(Call& c, std::int64_t now) {
  Line& l = *c.caller;
  const char* fail = nullptr;
  switch (c.entry.action) {
    case Action::busy: fail = "BUSY"; break;
    case Action::noanswer: fail = "NO ANSWER"; break;
    case Action::nodialtone: fail = "NO DIALTONE"; break;
    case Action::nocarrier: fail = "NO CARRIER"; break;
    case Action::ring: {
      Line* t = line_by_number(c.entry.target);
      // A line can be rung only when idle; one calling itself is in dialing and hears BUSY too.
      if (!t || t == &l || t->st != St::idle) {
        fail = "BUSY";
        break;
      }
      c.callee = t;
      c.phase = Call::ringing;
      // S7 is the wait for an answer in seconds: 30 gives 30000 ms, and 0 falls back to 50
      // seconds.
      c.due = now + static_cast<std::int64_t>(l.s[7] > 0 ? l.s[7] : 50) * 1000;
      l.st = St::waiting;
      t->st = St::ringing;
      t->call = &c;
      t->s[1] = 0;
      // Due at once: tick visits the lines after the calls, so the first RING comes in the same
      // pass.
      t->next_ring = now;
      return;
    }
    case Action::exec:
      // The program starts with the connection (connect), so that nothing it
      // says is lost before CONNECT.
      c.phase = Call::connecting;
      c.due = now + s_.connect_ms;
      l.st = St::connecting;
      return;
  }
  result(l, fail);
  l.st = St::idle;
  l.call = nullptr;
  c.dead = true;
}

void Exchange::answer(Line& l, std::int64_t now) {
  if (l.st != St::ringing || !l.call) {
    result(l, "NO CARRIER");
    return;
  }
  Call& c = *l.call;
  c.phase = Call::connecting;
  c.due = now + s_.connect_ms;
  l.st = St::connecting;
  c.caller->st = St::connecting;
  event(l, "answer");
}

void Exchange::connect(Call& c, std::int64_t now) {
  if (c.entry.action == Action::exec) {
    c.prog = host_ ? host_->start(c.entry) : -1;
    if (c.prog < 0) {
      result(*c.caller, "NO CARRIER");
      detach(*c.caller, nullptr);
      c.dead = true;
      return;
    }
    event(*c.caller, "started " + c.entry.argv[0]);
  }
  c.phase = Call::up;
  long pace = s_.pace ? c.rate / 10 : 0;
  int k = 0;
  for (Channel* ch : {&c.to_far, &c.to_caller}) {
    ch->bytes_per_sec = pace;
    ch->noise = s_.noise;
    // Each direction gets its own seed: k is 0, then 1, added to twice the caller's index. The
    // same settings and caller thus restart the same noise sequence on every call.
    ch->rng.seed(s_.seed * 1000003u + static_cast<std::uint64_t>(c.caller->index) * 2u + k++);
    ch->last_ms = now;
    ch->credit = 0;
  }
  for (Line* l : {c.caller, c.callee}) {
    if (!l) continue;
    l->st = St::online;
    l->last_in = now;
    l->plus = 0;
    l->esc_wait = false;
    update_carrier(*l);
    connect_result(*l, c.rate);
  }
}

void Exchange::detach(Line& l, const char* own) {
  if (own) result(l, own);
  l.st = St::idle;
  l.call = nullptr;
  l.s[1] = 0;
  l.plus = 0;
  l.esc_wait = false;
  update_carrier(l);
}

// Before the call is up, both sides are released at once. When one side leaves a call that is up,
// the other keeps it for draining, and pump ends it later.
void Exchange::leave(Call& c, bool caller_side, const char* own, std::int64_t now) {
  if (c.dead) return;
  Line* me = caller_side ? c.caller : c.callee;
  Line* other = caller_side ? c.callee : c.caller;
  if (me) {
    detach(*me, own);
    event(*me, "hang-up");
  }
  if (caller_side) c.caller_gone = true;
  else c.far_gone = true;
  if (!caller_side && c.prog >= 0 && host_) host_->stop(c.prog);
  if (c.phase == Call::up && !(c.caller_gone && c.far_gone)) {
    // The far side keeps its carrier until what is on its way has arrived.
    (caller_side ? c.to_caller : c.to_far).pending.clear();
    // The queue towards the side that left has no reader any more and was cleared; the one that
    // side was sending is kept up to this limit.
    c.drain_until = now + kDrainMs;
    return;
  }
  if (other) {
    // A called line that is only ringing stops ringing and says nothing.
    if (other == c.caller || c.phase != Call::ringing) result(*other, "NO CARRIER");
    detach(*other, nullptr);
  }
  if (caller_side && c.prog >= 0 && host_ && !c.far_gone) host_->stop(c.prog);
  c.far_gone = c.caller_gone = true;
  c.dead = true;
}

void Exchange::pump(Call& c, std::int64_t now) {
  // Caller -> far side.
  std::string* dest = nullptr;
  if (!c.far_gone) {
    // A called line in command mode leaves dest null, so its bytes wait in the channel until it
    // goes back online.
    if (c.callee && c.callee->st == St::online) dest = &c.callee->out;
    else if (c.prog >= 0) dest = &c.to_prog;
  }
  c.to_far.release(now, dest);
  dest = (!c.caller_gone && c.caller->st == St::online) ? &c.caller->out : nullptr;
  c.to_caller.release(now, dest);

  if (!c.caller_gone && !c.far_gone) return;
  Channel& from_gone = c.caller_gone ? c.to_far : c.to_caller;
  // For a program, the bytes must also have left to_prog, since stopping it sooner would lose
  // them.
  bool drained = from_gone.pending.empty() && (c.far_gone || c.to_prog.empty());
  // The time limit ends calls whose remaining side does not read, such as one left in command
  // mode.
  if (!drained && now < c.drain_until) return;
  if (!c.caller_gone) {
    result(*c.caller, "NO CARRIER");
    detach(*c.caller, nullptr);
  }
  if (!c.far_gone) {
    if (c.callee) {
      result(*c.callee, "NO CARRIER");
      detach(*c.callee, nullptr);
    } else if (c.prog >= 0 && host_) {
      host_->stop(c.prog);
    }
  }
  c.caller_gone = c.far_gone = true;
  c.dead = true;
}

void Exchange::online_byte(Line& l, char c, std::int64_t now) {
  Call& call = *l.call;
  const std::int64_t g = l.guard_ms();
  const bool esc_on = l.s[2] <= 127;
  // A byte within the guard time after the third escape character makes the sequence ordinary
  // data.
  if (l.esc_wait) {
    l.esc_wait = false;
    l.plus = 0;
  }
  if (esc_on && c == static_cast<char>(l.s[2])) {
    // The first escape character needs the guard time of silence before it; the next ones must
    // each follow within that time. With S12 at 50 and the last byte at 0 ms, '+' at 1200, 1300
    // and 1400 fit, and tick switches to command mode from 2400 on.
    bool fits = l.plus == 0 ? now - l.last_in >= g : (g == 0 || now - l.plus_last <= g);
    if (fits) {
      ++l.plus;
      l.plus_last = now;
      if (l.plus == 3) l.esc_wait = true;
    } else {
      l.plus = 0;
    }
  } else {
    l.plus = 0;
  }
  l.last_in = now;
  // The escape characters go to the far end as data, as on a real line.
  if (call.caller == &l) {
    if (!call.far_gone) call.to_far.pending += c;
  } else if (!call.caller_gone) {
    call.to_caller.pending += c;
  }
}

// Acts on changes only, so the loop may report the same state repeatedly. &D1 drops to command
// mode and keeps the call, &D2 hangs up, and &D3 also restores the profile; a line that is ringing
// goes on ringing.
void Exchange::set_dtr(int line, bool on, std::int64_t now) {
  Line& l = *lines_[line];
  if (l.dtr == on) return;
  l.dtr = on;
  event(l, on ? "DTR on" : "DTR off");
  if (on) return;
  l.cmd.clear();
  switch (l.amp_d) {
    case 0:
      break;
    case 1:
      if (l.st == St::online) {
        l.st = St::online_cmd;
        result(l, "OK");
      }
      break;
    default:
      if (l.call && l.st != St::ringing) leave(*l.call, l.call->caller == &l, "NO CARRIER", now);
      if (l.amp_d == 3) reset_profile(l);
      break;
  }
  sweep();
}

// Calls go before lines, and dead ones stay in the list until the sweep at the end, so the loop
// over calls_ never loses the element it is on.
void Exchange::tick(std::int64_t now) {
  for (auto& cp : calls_) {
    Call& c = *cp;
    if (c.dead) continue;
    switch (c.phase) {
      case Call::dialing:
        if (now >= c.due) dial_due(c, now);
        break;
      case Call::ringing:
        if (now >= c.due) leave(c, true, "NO CARRIER", now);
        break;
      case Call::connecting:
        if (now >= c.due) connect(c, now);
        break;
      case Call::up:
        pump(c, now);
        break;
    }
  }
  for (auto& lp : lines_) {
    Line& l = *lp;
    if (l.st == St::ringing && now >= l.next_ring) {
      result(l, "RING");
      ++l.s[1];
      l.next_ring = now + s_.ring_ms;
      // With S0 at 2 the line answers right after its second RING; 0 turns this off.
      if (l.s[0] > 0 && l.s[1] >= l.s[0] && l.dtr_ok()) answer(l, now);
    }
    if (l.st == St::online && l.esc_wait && now - l.plus_last >= l.guard_ms()) {
      l.esc_wait = false;
      l.plus = 0;
      l.st = St::online_cmd;
      result(l, "OK");
    }
  }
  sweep();
}

std::int64_t Exchange::next_wake(std::int64_t now) const {
  std::int64_t t = now + 1000;
  for (const auto& cp : calls_) {
    const Call& c = *cp;
    if (c.dead) continue;
    if (c.phase != Call::up) {
      t = std::min(t, c.due);
    } else if (!c.to_far.pending.empty() || !c.to_caller.pending.empty()) {
      t = std::min(t, now + 1);
    } else if (c.caller_gone || c.far_gone) {
      // Draining depends on the loop emptying its queues, which has no deadline, so it is polled
      // every millisecond.
      t = std::min(t, now + 1);
    }
  }
  for (const auto& lp : lines_) {
    const Line& l = *lp;
    if (l.st == St::ringing) t = std::min(t, l.next_ring);
    if (l.st == St::online && l.esc_wait) t = std::min(t, l.plus_last + l.guard_ms());
  }
  return std::max(t, now);
}

Exchange::Call* Exchange::call_of_program(int id) const {
  for (const auto& c : calls_)
    if (!c->dead && c->prog == id && !c->far_gone) return c.get();
  return nullptr;
}

void Exchange::program_output(int id, const char* data, std::size_t n, std::int64_t) {
  Call* c = call_of_program(id);
  // What a program says before CONNECT waits for the line to come up.
  if (c && !c->caller_gone) c->to_caller.pending.append(data, n);
}

void Exchange::program_ended(int id, std::int64_t now) {
  if (Call* c = call_of_program(id)) {
    // The caller may have hung up and dialled again while bytes were draining; the event is logged
    // only if it is still on this call.
    if (c->caller->call == c) event(*c->caller, "program ended");
    leave(*c, false, nullptr, now);
  }
  sweep();
}

// The string lives in the Call, so the pointer must not be kept past a sweep that frees it.
std::string* Exchange::to_program(int id) {
  Call* c = call_of_program(id);
  return c ? &c->to_prog : nullptr;
}

// This is about reading the program's output: it looks at the queue towards the caller, not at
// to_prog.
bool Exchange::program_wants_input(int id) const {
  Call* c = call_of_program(id);
  return c && c->to_caller.pending.size() < kQueueLimit;
}

// Whoever sets dead must also have cleared the call pointers of the lines involved, or they would
// point to freed memory after this.
void Exchange::sweep() {
  calls_.remove_if([](const std::unique_ptr<Call>& c) { return c->dead; });
}

}  // namespace vmodem
