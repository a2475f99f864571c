// What the line knows about the current call, for the session, the transfers
// and the windows.
#pragma once
#include <ctime>

// The connect rate (bits per second of the call) lives with the configuration.
// The connect line as logged ("CONNECT 14400/LAP-M/V.42BIS").
extern char connect_text[128];
// When the call was connected.
extern std::time_t session_start;
// 1 a call we placed, 2 a call we answered.
extern int session_direction;
// Value of a user-defined modem message kept for the session; 0 none.
extern short kept_modem_value;
// The caller typed the VIP password.
extern bool vip_caller;
