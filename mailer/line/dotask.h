// One mail session from the connection to the hang-up, in both directions: the
// call placed for the cursor task of the outbound queue, and the session that
// follows an answered call once its handshake accepted the remote.
#pragma once
#include <ctime>

struct _Task;

// What a placed call came to (the call scheduler books it).
enum SessionResult {
  SESSION_ABANDONED = 0,   // Enter or Esc, no modem result in 180 s, a modem message hung up
  SESSION_NO_CARRIER = 1,  // also after a fax hand-off made by a modem message
  SESSION_NO_DIAL_TONE = 2,
  SESSION_BUSY = 3,
  SESSION_NO_ANSWER = 4,
  SESSION_COMPLETED = 5,   // connected; the session ran to its end
  SESSION_NOT_CALLED = 6,  // no usable number, or the Modem Manager forbids the call
  SESSION_FAILED = 7,      // handshake, called address missing, or a transfer failed
};

// Dial modes.
enum { DIAL_MAILER = 0, DIAL_TERMINAL = 1 };

// Set when do_task starts, cleared when a transfer of the call failed; the call
// scheduler reads it.
extern bool outgoing_session;
// When the transfers of the placed call began (seconds since 1970).
extern std::time_t transfer_start;

// Calls the cursor task's node and runs the session; SESSION_*.
int do_task();
// Dials and waits for the modem's answer: SESSION_ABANDONED to SESSION_NO_ANSWER,
// or SESSION_COMPLETED when connected (connect rate, text and start time set).
int dial_number(const char* dial, int mode);
// A dial string that is not a phone number is not dialled, nor one the modem
// would cut; neither counts as a failed call. True when refused (logged).
bool dial_string_refused(const char* address, const char* dial);
// The rest of an answered session; 1 when everything queued for the remote and
// everything it requested went out.
int answer_session();
// Books a failed session: undialable list, task on hold.
void failed_call(_Task* task);
// 1 when the task's address is among the remote's addresses.
int called_node_present(const _Task* task);
// The received-mail exits and hook files, by the flags of the received-files list
// and the count of unpacked netmail; may end the program with an errorlevel.
void run_mail_hooks(int received, int unpacked);
// Unpacks the netmail a session brought (nothing under the "Nounpack" option) and
// keeps the count for the hooks: the inbound is empty once unpacked, so whoever
// books the session asks session_unpacked instead of unpacking again.
void unpack_session_netmail();
// Messages the last session's unpack stored, 1 under the "Nounpack" option (the
// mail is then somebody else's to count); 0 before any.
int session_unpacked();

// Makes the secure inbound directory (password-protected session) or the inbound
// directory the one where this session's files go and whence files named without
// a directory are sent.
void choose_session_inbound(bool protected_session);
