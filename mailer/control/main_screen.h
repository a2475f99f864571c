// The waiting screen: title line, log and modem windows, four information
// windows, the lamp panel and the shaded background, built once at start-up and
// kept for the run.
#pragma once
#include <ctime>

#include "mailer/core/screen_panels.h"

// Creates, sets up, clears and shows the nine windows at the screen's size.
void build_main_screen();
// Switches the cursor on and destroys the nine windows (exits).
void destroy_main_screen();

// Paints every window of the main screen again, as it is now (after another
// screen covered it).
void redraw_main_screen();

// Redraws the information windows and the lamps of the current event.
void update_info_panel();

// The lamps, one setter per row and colour. Each writes its lamp only; the panel
// shows it at its next repaint.
void lamp_mail_alert();
void lamp_mail_off();
void lamp_fax_alert();
void lamp_fax_off();
void lamp_humans_on();
void lamp_humans_off();
void lamp_humans_alert();
void lamp_chat_on();
void lamp_chat_off();
void lamp_answer_on();
void lamp_answer_off();
// The outgoing-calls lamps also clear the countdown row of the activity window.
void lamp_calls_on();
void lamp_calls_off();
void lamp_nodial_on();
void lamp_nodial_off();

// Clears the countdown row of the activity window (a call begins).
void clear_next_call();

// "dd-mm-yy  hh:mm" of a time in local time, in a static buffer.
const char* session_time_text(std::time_t time);
