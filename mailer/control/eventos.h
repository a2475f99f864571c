// The weekly schedule of the line: which event is current, beginning it (its
// action, its routing lists and route targets from ROUTE.QZ), forced events once
// a day, and the schedule questions of other routines.
#pragma once
#include <cstddef>
#include <string>

#include "mailer/control/pattern_node.h"

// Routing lists of the current event, filled from the keywords of its section
// of ROUTE.QZ. Each begins with a node of empty text, which matches no address;
// the send-to list drops it when it got entries. Null without ROUTE.QZ.
extern _PatternNode* send_to_list;         // SCHEDULE, SEND-TO, POLL
extern _PatternNode* poll_list;            // POLL
extern _PatternNode* hold_list;            // HOLD
extern _PatternNode* except_hold_list;     // EXCEPT-HOLD
extern _PatternNode* unhold_list;          // UNHOLD
extern _PatternNode* except_unhold_list;   // EXCEPT-UNHOLD
extern _PatternNode* no_route_list;        // NO-ROUTE
extern _PatternNode* direct_list;          // DIRECT
extern _PatternNode* host_route_list;      // HOST-ROUTE
extern _PatternNode* hub_route_list;       // HUB-ROUTE
extern _PatternNode* deny_list;            // DENY, IGNORE
extern _PatternNode* no_route_boss_list;   // NO-ROUTE-BOSS

// The reader of ROUTE.QZ sections and the loader of the routing lists.
class Eventos {
 public:
  static constexpr std::size_t kWordSize = 79;      // a word: up to 78 characters
  static constexpr std::size_t kValueLimit = 800;   // characters of a keyword's values

  // The next word of text from *position: up to the nearer blank or line end,
  // cut to 78 characters, the position moved past that delimiter (to the end of
  // the text after the last word). A null text or position gives "".
  static void Sgets(const char* text, std::size_t* position, char (&word)[kWordSize]);
  // The values of every line on which the keyword stands as a word: the rest of
  // each such line, joined two blanks apart, trailing blanks removed.
  static std::string Valores(const char* text, const char* keyword);
  // Appends one node per blank-separated word of values to the end of list.
  static void carga(const char* values, _PatternNode* list);
  // Frees all routing lists; they become null.
  static void libera();
};

// Begins the current event; may end the program with an event's errorlevel.
// 1 when a forced event's bookkeeping could not be had and the event waits for
// the next check, else 0.
int begin_event();
// 0 when the chosen event is the one the previous call chose, else its index + 1;
// it becomes the current event.
int choose_event();
// The chosen event's index, made current.
int current_event();
// The index that the choice gives for a minute of today (0 when none).
int event_at(int minute);
// The first event after now (then from midnight) that differs from the current
// one, and the minute it starts; -1 when the whole day has the current event.
int next_event(int* start_minute);
// Minutes (at most 1439) to the next start of an active event that does not
// serve the address's file requests.
int minutes_to_request_block(const char* address);
// Minutes (at most 1439) to the next start of an active event that does not let
// human callers through; logged.
int minutes_to_no_users();
// 1 when the event serves the address's file requests.
int requests_allowed(int index, const char* address);

// The lines of ROUTE.QZ (or ROUTEn.QZ of the line) before the first SCHEDULE
// line and those of the event's own section, upper case, without comments; a new
// buffer the caller frees with delete[], or null when no file opens.
char* load_route_section(char letter);
// "1:2/3" and "1:2/3.4" give "1:2/3.*": the system and all its points.
std::string target_point_mask(const char* text);

// Actions taken today: 1, and recorded, the first time for the event today; 0
// when it was recorded before or the file cannot be opened.
int event_done_today(int index);
// 1 when the event's forced action is recorded as done today, 0 when it is not,
// -1 when the shared bookkeeping cannot be locked (not known: ask again later).
int forced_done_today(int index);
// 1 when the record was written.
int record_forced_done(int index);
// The line's file of actions taken today, $$EV$$.OUT or $$EVnn.OUT.
std::string event_out_path();
