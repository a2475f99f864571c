// Interim: the screen operations do nothing until the window library is here.
#include "mailer/line/transfer_window.h"

void trw_open(const char*, const char*, int) {}
void trw_close() {}
void trw_show_file_name(const char*) {}
void trw_show_file_time(long) {}
void trw_show_size(const char*) {}
void trw_show_location(const char*) {}
void trw_show_progress(long, long) {}
void trw_show_time_left(const char*) {}
void trw_set_cps(unsigned long) {}
void trw_message(const char*) {}
void trw_status(const char*) {}
void trw_show_remote_info(const char*) {}
void trw_show_protocol(const char*) {}
void trw_lamp(TrwLamp, int) {}
void trw_chat_local_putc(int) {}
void trw_chat_local_puts(const char*, int) {}
void trw_chat_local_backspace() {}
void trw_chat_remote_puts(const char*) {}
void open_session_window(const char*) {}
void session_window_putc(int) {}
void session_window_message(const char*, char) {}
void close_session_window() {}
