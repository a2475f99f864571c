// STAND-INS for routines that other work owns and that have not landed yet: the
// current event, the keyboard, the mail-session window, the nodelist look-up, the
// daily statistics, the ring sound, the bulletin-board and fax hand-offs, the
// FTS-0006 answer, the modem string sender and the session driver. Each does the
// least its callers need; when the real one lands, its callers switch to it and
// the stand-in goes.
#pragma once
#include <cstdint>

namespace standin {

// The index of the current event (event A until the scheduler lands).
int current_event_index();

// Canonical addresses the nodelist stand-in finds, blank-separated.
extern char listed_addresses[256];

// Routines of other work.
int esc_pressed();
// A waiting operator key, taken; 0 when none.
int operator_key();
void open_session_window();
void session_window_putc(int c);
void session_window_message(const char* text, char marker);
void close_session_window();
int get_phone(const char* address, char* dial, int translate);
int answer_session();
int fts6_session(int role);
void count_mail_call();
void count_human_call();
void sound_ring();
void write_dobbs();
int run_bbs();
void write_dofax();
int run_fax();

}  // namespace standin
