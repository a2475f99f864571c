// The virtual modems and the exchange that joins them, without any I/O: the
// program's loop feeds it the bytes its lines' users write, their DTR and the
// time, and carries its output queues to the pseudo-terminals.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/vmodem/dial_plan.h"

namespace vmodem {

struct Settings {
  long rate = 33600;         // bit/s of CONNECT and of the pace
  bool pace = false;         // deliver data at rate / 10 bytes a second
  std::uint32_t noise = 0;   // change one data byte in this many (0: none)
  std::uint64_t seed = 1;
  std::int64_t dial_ms = 1000;     // from ATD to the first ring or the result
  std::int64_t ring_ms = 6000;     // between rings
  std::int64_t connect_ms = 500;   // from the answer to CONNECT
  bool extended = false;           // power-on W1: CARRIER/PROTOCOL/COMPRESSION lines
};

// Starts and stops the programs of "exec" entries.
class ProgramHost {
 public:
  virtual ~ProgramHost() = default;
  // An id for the program, or -1 when it could not be started.
  virtual int start(const PlanEntry& entry) = 0;
  // Hangs the program up; it is not heard of again.
  virtual void stop(int id) = 0;
};

class Exchange {
 public:
  Exchange(const Settings& s, const DialPlan& plan, ProgramHost* host);
  ~Exchange();

  // Returns the line's index.
  int add_line(const std::string& number);
  int line_count() const { return static_cast<int>(lines_.size()); }
  const std::string& line_number(int line) const;

  // Bytes the line's user wrote to the modem.
  void user_input(int line, const char* data, std::size_t n, std::int64_t now);
  // The user's DTR as the loop last saw it.
  void set_dtr(int line, bool on, std::int64_t now);
  // Timers: dialling, rings, connects, escape guard time, pacing.
  void tick(std::int64_t now);
  // When tick wants to run next (never later than now + 1000).
  std::int64_t next_wake(std::int64_t now) const;

  // Bytes for the line's user; the loop takes from the front what it wrote.
  std::string& to_user(int line);
  bool carrier(int line) const;
  // False while the line's data waits for the far end (the loop stops reading).
  bool wants_input(int line) const;

  // The program side of calls, by the ids of ProgramHost::start.
  void program_output(int id, const char* data, std::size_t n, std::int64_t now);
  void program_ended(int id, std::int64_t now);
  std::string* to_program(int id);
  bool program_wants_input(int id) const;

  // Events for the log: "RING", "CONNECT 33600", ... one per line of text.
  std::vector<std::string> take_events();

 private:
  struct Line;
  struct Call;
  struct Channel;

  void command_byte(Line& l, char c, std::int64_t now);
  void execute(Line& l, const std::string& cmd, std::int64_t now);
  void result(Line& l, const std::string& text);
  void connect_result(Line& l, long rate);
  void reset_profile(Line& l);
  void dial(Line& l, const std::string& dialled, std::int64_t now);
  void dial_due(Call& c, std::int64_t now);
  void answer(Line& l, std::int64_t now);
  void connect(Call& c, std::int64_t now);
  // One side leaves the call; the line that left hears `own` (nullptr: nothing).
  // The far side hears "NO CARRIER" once the bytes on their way have reached it.
  void leave(Call& c, bool caller_side, const char* own, std::int64_t now);
  void detach(Line& l, const char* own);
  void pump(Call& c, std::int64_t now);
  void online_byte(Line& l, char c, std::int64_t now);
  void update_carrier(Line& l);
  void event(const Line& l, const std::string& text);
  void sweep();
  Line* line_by_number(const std::string& number);
  Call* call_of_program(int id) const;

  Settings s_;
  const DialPlan& plan_;
  ProgramHost* host_;
  std::vector<std::unique_ptr<Line>> lines_;
  std::list<std::unique_ptr<Call>> calls_;
  std::vector<std::string> events_;
};

}  // namespace vmodem
