// The event table editor: the list of events, the form of one event, its days
// and its behaviour with the event's command line.
#pragma once
#include <cstdint>

#include "layouts/event_record.h"

void events_list_screen();
// Edits event index (0..25), or a new one (-1), in a copy written back when left.
void event_form(int index);
void days_dialog(std::uint16_t& days);
void event_behaviour_form(_EventRecord& event);
// Edits the command line (at least 61 bytes); a line that is not empty makes
// the event run it, an emptied one takes back the action of running one.
char* event_command_box(_EventRecord& event, char* command);

// "LMMJVSDT" with a '-' for each bit that is clear (static buffer).
const char* day_letters(std::uint16_t days);
// "hh:mm" of a minute of the day (static buffer).
const char* minutes_text(std::uint16_t minute);
// Minute of the day of a "hh:mm" text, hours and minutes clamped to 23 and 59.
std::uint16_t parse_minutes(const char* text);
