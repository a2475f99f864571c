// The netmail scan: the folder's unsent messages, through their cache, become
// the tasks of the task list; then the current event's polls and its hold and
// unhold lists.
#pragma once

// 1 when at least one task was made from a message.
int netmail_scan();
// Number of file names in a list of them (next_file_name).
int count_words(const char* text);
// The call window of a nodelist time flag (",U...,Txy") in local minutes of the
// day; 1 when the flags hold one.
int call_window_from_flags(const char* flags, int* start, int* end);
