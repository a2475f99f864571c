// The transfer screen of a Zmodem batch and the smaller mail-session window of the
// handshakes.
#pragma once

// The main screen's modem line is written only while this is on; the transfer and
// session windows turn it off while they are up.
extern bool modem_line_switch;

enum TrwLamp { LAMP_RX, LAMP_TX, LAMP_WT, LAMP_ER };

void trw_open(const char* title, const char* second, int receiving);
void trw_close();
void trw_show_file_name(const char* path);
void trw_show_file_time(long local_seconds);
void trw_show_size(const char* size_text);
void trw_show_location(const char* addresses);
void trw_show_progress(long position, long block_length);
void trw_show_time_left(const char* time_text);
void trw_set_cps(unsigned long cps);
void trw_message(const char* text);
void trw_status(const char* text);
void trw_show_remote_info(const char* text);
void trw_show_protocol(const char* text);
void trw_lamp(TrwLamp lamp, int on);
void trw_chat_local_putc(int c);
void trw_chat_local_puts(const char* text, int attribute);
void trw_chat_local_backspace();
void trw_chat_remote_puts(const char* text);

void open_session_window(const char* unused);
void session_window_putc(int c);
void session_window_message(const char* text, char marker);
void close_session_window();
