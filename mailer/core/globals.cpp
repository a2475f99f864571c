/*
 * Defines the shared settings and builds the line's file extensions from the task text.
 */
#include "mailer/core/globals.h"

#include <cstdio>
#include <cstdlib>

int task_number = -1;
char task_ext[EXT_COUNT][8];
char product_title[16];
_Options options;
char* gbuf = nullptr;
char* modem_line = nullptr;
_IndexFile* node_index = nullptr;
int day_start_minute = 0;
void (*cleanup_hook)() = nullptr;

void set_line_number(const char* task_text) {
  // atoi gives 0 for text that starts with no number, which selects the plain extensions just as
  // the -1 of a null text does; "12" gives P12 and 012.
  task_number = task_text ? std::atoi(task_text) : -1;
  static const char* const plain[EXT_COUNT] = {"PKT", "REQ", "NOW", "RQP", "FRS"};
  static const char* const numbered[EXT_COUNT] = {"P%02.2d", "R%02.2d", "%03.3d", "Q%02.2d",
                                                  "F%02.2d"};
  for (int i = 0; i < EXT_COUNT; ++i) {
    if (task_number > 0)
      std::snprintf(task_ext[i], sizeof task_ext[i], numbered[i], task_number);
    else
      std::snprintf(task_ext[i], sizeof task_ext[i], "%s", plain[i]);
  }
}
