// The EMSI handshake in both roles (1 we called, 2 we answered), its session
// checks, and the look-ups in the node-password list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

struct _EmsiState {
  bool no_compat = false;            // the remote offered no protocol we have
  char failure[128] = "";            // what to log when the handshake fails
  std::time_t start = 0;             // when the handshake began: our TRX#
  char compat[32] = "";              // the compatibility codes we offer
  char password[16] = "";            // the session password we send
  std::unique_ptr<char[]> rx;        // the received packet, NUL-terminated
  std::size_t rx_length = 0;
  std::unique_ptr<char[]> tx;        // the packet we send
};
extern _EmsiState emsi;

// Stands in the logs and trace files wherever a password would.
extern const char* const kPasswordMask;

int emsi_session(int role);
int emsi_receive(int role);
int emsi_send(int role);
int emsi_own_aka_check();

// The password of the listed addresses: "" when none has one, null when two
// have passwords that differ.
const char* session_password(const char* addresses);
std::uint16_t session_permissions(const char* addresses);
// 0x8000 when the address has no entry.
std::uint16_t node_permissions(const char* canonical);
const char* node_password(const char* canonical);

// Tokenizer with its own position; gives 1 while a token was found.
int blank_comma_token(char* text, const char* delimiters, char** token);
