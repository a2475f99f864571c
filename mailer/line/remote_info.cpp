/*
 * Cleans, splits and checks what the remote said about itself in the handshake, all of it held in
 * the shared remote record. The address list there is one blank-separated string; both functions
 * that walk it cut up a copy with blank_token, which remembers its place between calls, so only
 * one walk can run at a time. log_remote_identity logs the session data and sets the main address
 * from the first entry, whereas keep_entitled_addresses rewrites the list and the main address
 * from the entries that pass password_proven.
 */
#include "mailer/line/remote_info.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "mailer/core/address.h"
#include "mailer/core/log.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/core/log_fmt.h"

namespace {

constexpr int kMaxAddresses = 21;
constexpr std::size_t kDomainKept = 24;
constexpr std::size_t kMainKept = 49;

// Takes an unsigned value because a plain char may be negative, and bytes from 0x80 up would then
// count as below 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }



}  // namespace

void strip_controls(char* text) {
  if (!text) return;
  // The write position never passes the read position, so the text can shrink within its own
  // buffer.
  char* w = text;
  for (char* r = text; *r; ++r)
    if (!is_control(static_cast<unsigned char>(*r))) *w++ = *r;
  *w = '\0';
}

void copy_clean(char* dest, std::size_t size, const char* text) {
  if (!dest || size == 0) return;
  std::size_t n = 0;
  for (const char* r = text ? text : ""; *r && n + 1 < size; ++r)
    if (!is_control(static_cast<unsigned char>(*r))) dest[n++] = *r;
  dest[n] = '\0';
}

char* blank_token(char* text, const char* delimiters) {
  static char* position = nullptr;
  if (text) position = text;
  if (!position) return nullptr;
  position += std::strspn(position, delimiters);
  if (!*position) {
    position = nullptr;
    return nullptr;
  }
  char* token = position;
  position += std::strcspn(position, delimiters);
  if (*position) {
    *position++ = '\0';
  } else {
    // The last token ends at the text's own NUL; forgetting the position makes the next call with
    // null return null.
    position = nullptr;
  }
  return token;
}

void log_remote_identity() {
  struct Address {
    char address[sizeof remote.addresses];
    char domain[kDomainKept + 1];
  };
  static Address list[kMaxAddresses];
  static char copy[sizeof remote.addresses];
  // blank_token writes NULs into the text it walks, so it gets a copy and the record's list stays
  // whole.
  std::memcpy(copy, remote.addresses, sizeof copy);
  copy[sizeof copy - 1] = '\0';

  int count = 0;
  for (char* a = blank_token(copy, " "); a && count < kMaxAddresses; a = blank_token(nullptr, " ")) {
    Address& e = list[count++];
    e.domain[0] = '\0';
    // Splits the entry, so 1:2/3@net gives the address 1:2/3 and the domain @net.
    if (char* at = std::strchr(a, '@')) {
      *at = '\0';
      std::snprintf(e.domain, sizeof e.domain, "@%.*s", static_cast<int>(kDomainKept - 1), at + 1);
    }
    std::snprintf(e.address, sizeof e.address, "%s", a);
  }
  if (count == 0) {
    log_line("No Address", '?');
    return;
  }
  std::snprintf(remote.main_address, sizeof remote.main_address, "%.*s",
                static_cast<int>(kMainKept), list[0].address);

  log_fmt(':', "%s, %s%s", remote.system_name, remote.main_address, list[0].domain);
  log_fmt(':', "From: %s", remote.city);
  for (int i = 1; i < count; ++i) log_fmt(':', "AKA: %s%s", list[i].address, list[i].domain);
  log_fmt(':', "Sysop: %s", remote.sysop);

  log_fmt(':', "Using: %s %s%c%s", remote.mailer_name, remote.mailer_version,
           remote.mailer_serial[0] ? '/' : ' ', remote.mailer_serial);
  if (remote.phone[0]) log_fmt(':', "Phone: %s", remote.phone);
  if (remote.flags[0]) log_fmt(':', "Flags: %s", remote.flags);
  if (remote.remote_trx[0]) {
    log_fmt(':', "TRX#: %08lX / %s", static_cast<unsigned long>(emsi.start) & 0xFFFFFFFFul,
             remote.remote_trx);
  } else {
    log_line("No transaction number", ':');
  }
  log_fmt(':', "sType: %s", remote.handshake);
}

void log_unproven_address(const char* address) {
  log_fmt('?', "Address refused: %s, %s", address,
          remote.password[0] ? "wrong password" : "no password given");
}

// An empty held password counts as none, and the comparison ignores letter case.
bool password_proven(const char* address) {
  const char* held = node_password(addr_normalize(address));
  return !held || !held[0] || strcasecmp(held, remote.password) == 0;
}

int keep_entitled_addresses() {
  char list[sizeof remote.addresses];
  std::memcpy(list, remote.addresses, sizeof list);
  list[sizeof list - 1] = '\0';
  std::string kept;
  std::string main;
  int count = 0;
  for (char* a = blank_token(list, " "); a; a = blank_token(nullptr, " ")) {
    NetAddress parsed;
    char shown[64];
    copy_clean(shown, sizeof shown, a);
    if (!addr_parse(a, parsed)) {
      log_fmt('?', "Address refused: %s", shown);
      continue;
    }
    const std::string number = addr_format(parsed, false);
    if (!password_proven(number.c_str())) {
      log_unproven_address(shown);
      continue;
    }
    if (!kept.empty()) kept += ' ';
    kept += addr_format(parsed, true);
    if (count++ == 0) main = number;
  }
  // With nothing kept, both fields become empty strings and the result is 0.
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", kept.c_str());
  std::snprintf(remote.main_address, sizeof remote.main_address, "%s", main.c_str());
  return count;
}
