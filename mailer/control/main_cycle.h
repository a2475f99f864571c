// The main cycle: the outer part prepares a fresh state (event, statistics,
// task list, modem); the wait loop then polls, turn by turn, until something
// asks for the outer part again.
#pragma once
#include <cstdint>
#include <ctime>

// Requests between routines, read by the wait loop.
extern bool restart_request;   // leave the wait loop and run the outer part again
extern bool panel_refresh;     // redraw the information panel once
extern bool answer_now;        // answer at the next turn (the modem had no dial tone)
extern bool manual_answer;     // answer at the next turn, whatever the event says
extern bool minute_flag;       // the once-a-minute work runs in this turn

// Sets the minute flag when the minute of the day differs from the one of the
// previous call (the first call only notes it); force sets it for this call and
// the next one. Refreshes the clock globals first.
void minute_tick(bool force);

// The main cycle; never returns.
[[noreturn]] void main_cycle();

// The cycle's own state, so that the outer part and each turn of the wait loop
// can also be run one at a time.
class MainCycle {
 public:
  // The outer part; returns when the wait loop may begin.
  void outer_part();
  // One turn of the wait loop; false when the outer part must run again.
  bool wait_turn();
  [[noreturn]] void run();

  int ring_counter() const { return ring_counter_; }
  std::time_t loop_start() const { return loop_start_; }

 private:
  bool answer_requested();
  void read_modem_text();
  bool minute_work();
  void note_deadlines(bool task_ready);

  // -1 while no ring is being counted, else the rings still missing.
  int ring_counter_ = -1;
  // Deadline of the ring window; 0 when it is not running.
  std::int32_t ring_window_ = 0;
  std::time_t loop_start_ = 0;
  // Minutes of the day of the last modem probe and port reopening; 0 until set.
  int probe_mark_ = 0;
  int reopen_mark_ = 0;
  bool read_cr_ = false;
  // Until this second carrier is looked at every second: the modem has spoken.
  std::time_t carrier_watch_until_ = 0;
  bool forced_waiting_ = false;  // a forced event waits for its bookkeeping
};
