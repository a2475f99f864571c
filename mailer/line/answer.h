// Answering a call: the modem's result lines up to the connection, and the
// greeting that finds out what kind of caller is on the line.
#pragma once

// When carrier is absent: empties both queues and sends the answer strings.
void send_answer();
// 0 failure, time-out or abort; 1 hand-off done or session completed; 2 the call
// did not become a session; or what the greeting gave.
int answer_call(int unused = 0);
int inbound_greeting(int unused = 0);
// The bulletin-board hand-off: its result, or 2 when humans are refused.
int to_bbs(int unused = 0);
void send_text_file(const char* path);
// Takes blanks and CRs off the front of the receive buffer.
void skip_blanks();
// No FTS-0001 session is held: gives 0.
int fts1_session(int role);
