/*
 * Supplies the event form with a free slot letter, the starting values of a new event and the
 * notice for fixed rows.
 */
#include <cstring>

#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "support/lang.h"

char first_free_event() {
  for (int i = 0; i < kEventCount; ++i)
    if (setup_events[i].letter == 0) return static_cast<char>('A' + i);
  return 0;
}

void init_new_event(_EventRecord& event) {
  std::memset(&event, 0, sizeof event);
  set_base_event(event);
}

void cannot_modify_box() { notice_box(GetResource("MSG_CANNOTQZF")); }
