// The minute of the day and today's day bit, as the schedulers read them.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

// hour x 60 + minute, local time, 0..1439.
extern int minute_of_day;
// Monday 0x01, Tuesday 0x02 ... Sunday 0x40.
extern int day_bit;

void update_clock();

// True when the file exists and was last written before today's midnight (local
// time, by the clock every part reads): a day-bound record file that holds
// nothing of today, whatever days of the year its records bear.
bool changed_before_today(const std::string& path);
// Gives the file the clock's present time as its last change, so that the test
// above reads it by the same clock that wrote it.
void stamp_with_clock(const std::string& path);

// A file of records of size bytes, last written before today: the records that
// bear today's day of the year are of a past year and are removed (the file is
// written anew beside the old one); the others stay. False when that failed.
bool drop_records_of_past_years(const std::string& path, std::size_t size,
                                const std::function<bool(const char* record)>& bears_today);
