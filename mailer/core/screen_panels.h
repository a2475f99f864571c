// The windows of the waiting screen and its flags, as the log, the fatal path
// and the line see them; the main screen (above) builds and paints them.
#pragma once

class ventana;

// Null until the main screen is built.
extern ventana* title_window;
extern ventana* log_window;
extern ventana* modem_window;
extern ventana* last_in_window;
extern ventana* event_window;
extern ventana* last_out_window;
extern ventana* activity_window;
extern ventana* lamp_window;
extern ventana* background_window;

// Set by start-up once the main screen exists, cleared by fatal_error: while it
// is clear, log lines do not go to the log window.
extern bool screen_ready;

// Personal netmail waiting: raised by the routing, lowered by the netmail-cache
// rebuild; the panel shows it and the main cycle sounds the mail tone.
extern bool personal_mail;
