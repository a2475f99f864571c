// The operator's window on the outbound task list: one line per destination with
// its counts, marks, estimated time and attempt counters, keys that poll, time,
// hold, move, delete or reset a task, and a card of one task with its node's
// entry, its messages, files and requests. Only the list in memory changes.
#pragma once
#include <ctime>

struct _Task;
class ventana;

// The editor; returns when the operator leaves it.
void job_editor();
// Makes the task at that position of the list (0 the first) the cursor task.
_Task* job_editor_select(int item);
// The date and time before which a task is not called, asked for from the start
// time (seconds since 1970); 0 when the operator left the dialog.
std::time_t ask_call_time(std::time_t start);
// 1 when the cursor task was moved to another address, else 0.
int move_task();

// The card of the cursor task.
void task_view();
// The files and requests lines of the card.
void show_task_files(ventana* window);
void show_task_requests(ventana* window);
