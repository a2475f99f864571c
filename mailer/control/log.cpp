// Interim log: the log file, log window and trace pipe land with their own work.
// Until then lines go to standard error so that nothing is lost.
#include "mailer/control/log.h"

#include <cstdio>

void log_line(const char* text, char marker) { std::fprintf(stderr, "%c %s\n", marker, text); }
void log_close() {}
void open_log() {}
void pipe_open() {}
void pipe_send(const char*) {}
void pipe_close() {}
