/*
 * Gives the shared window pointers and flags their start values; with screen_ready false, early
 * log lines skip the window.
 */
#include "mailer/core/screen_panels.h"

ventana* title_window = nullptr;
ventana* log_window = nullptr;
ventana* modem_window = nullptr;
ventana* last_in_window = nullptr;
ventana* event_window = nullptr;
ventana* last_out_window = nullptr;
ventana* activity_window = nullptr;
ventana* lamp_window = nullptr;
ventana* background_window = nullptr;
bool screen_ready = false;
bool personal_mail = false;
