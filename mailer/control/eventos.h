// The weekly schedule of the line: which event is current, beginning it (its
// action, its routing lists and route targets from ROUTE.QZ), forced events once
// a day, and the schedule questions of other routines.
#pragma once
#include <cstddef>
#include <string>

#include "mailer/core/pattern_node.h"
#include "mailer/core/route_lists.h"
#include "mailer/core/schedule.h"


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

// The lines of ROUTE.QZ (or ROUTEn.QZ of the line) before the first SCHEDULE
// line and those of the event's own section, upper case, without comments; a new
// buffer the caller frees with delete[], or null when no file opens.
char* load_route_section(char letter);

// Actions taken today: 1, and recorded, the first time for the event today; 0
// when it was recorded before or the file cannot be opened.
int event_done_today(int index);
// 1 when the event's forced action is recorded as done today, 0 when it is not,
// -1 when the shared bookkeeping cannot be locked (not known: ask again later).
int forced_done_today(int index);
// 1 when the record was written.
int record_forced_done(int index);
