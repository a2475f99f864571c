// The serial line: the port, its reader thread and the 4096-byte receive buffer.
#pragma once
#include <cstdint>
#include <ctime>

// Called on every chunk of a long write (the transfer window's keys and chat).
using IdleCallback = void (*)();

short init_com(long rate, short port);
short init_drv();
void init_fossil();
int deinit_drv();
// Forgets that the pseudo-terminal note was logged: the next opening logs it again.
void forget_port_notes();

unsigned short m_putchar(unsigned short byte);
void m_putblock(const void* buffer, unsigned short length, short check_carrier, short unused,
                IdleCallback idle);
int m_puts(const char* text);
// Next byte without waiting; -1 when the buffer is empty.
int m_getchar();
// Next byte, waiting up to the given tenths; -1 on time-out.
int m_getchar(short tenths);
int m_peekbyte();
unsigned short m_char_ready();
int m_clearbuffer_in();
void m_clearbuffer_out();
unsigned m_outfull();
bool out_empty();
void m_flush();
int m_dcd();
void dtr_on();
void dtr_off();
void dtr_flash();
int m_xon_enable();
int m_xon_disable();
// Hangs up; 1 when the line is on hook and the modem answers. Ends the session's
// time limit.
int cuelga();
// The longest a session may hold the line, from its connect.
constexpr std::time_t kSessionLimitSeconds = 4 * 60 * 60;
// From `start` + kSessionLimitSeconds on, the line reports no carrier, so that
// every wait of the session ends as at a hang-up, and DTR drops; the next hang-up
// ends the limit, and so does a start of 0.
void set_session_deadline(std::time_t start);
void mensaje_modem(const char* text);
void rts_on();
void rts_off();
void m_break();
void m_cts_disable();
void m_cts_enable();
// The reader stops before its next read and the port's settings are kept: a
// bulletin-board or fax program is to use the port.
int comm_pause_reader();
// The port's settings back, whatever that program left, and the reader reads again.
int comm_resume_reader();
// The open port's descriptor, which the program the line is handed to inherits
// (the port handle of the hand-off files); -1 while the port is closed.
int comm_port_handle();
void log_port_status();

// Current line rate in bits per second (the read-back rate of the port).
extern long current_rate;
