// STAND-INS for records and routines that other work owns and that have not landed
// yet: marking a message sent, the remote-system record with the session's direction and
// password, and the display form of an address. Each holds
// only what the outbound code reads; when the real one lands, its users switch to it
// and the stand-in goes.
#pragma once
#include <cstdint>
#include <vector>

namespace standin {

// Marks one message whose attached files have all gone out: here only noted in
// sent_messages, for the tests of the task list.
extern std::vector<int> sent_messages;
void mark_msg_sent(int number);

// Line state of the current call: 1 placed call, 2 answered call.
extern int session_direction;
// The remote's addresses, blank-separated, from the remote-system record.
extern char remote_addresses[256];
// What the session's password look-up gives: "" none, null when the remote's
// addresses have different passwords.
extern const char* session_password_result;
const char* session_password(const char* address_list);

// Display form of an address list: its first address without a ".0" point.
const char* short_address(const char* address_list);

}  // namespace standin
