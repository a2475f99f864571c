// The weekly schedule as the lower layers ask it: which event is current, and
// how long until an event that refuses file requests or human callers.
#pragma once
#include <string>

#include "layouts/event_record.h"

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
// "1:2/3" and "1:2/3.4" give "1:2/3.*": the system and all its points.
std::string target_point_mask(const char* text);

// An event that is switched on and runs on the day (a DAY_* bit).
bool event_usable(const _EventRecord& e, int bit);
// 'A' for event 0.
char event_letter(int index);

// The line's file of actions taken today, $$EV$$.OUT or $$EVnn.OUT.
std::string event_out_path();
