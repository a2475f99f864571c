// The hello packet: ours as we build it, the remote's taken apart into the
// remote-system record, and the answering side's checks of it.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/schedule.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/fts6.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/transfer_window.h"
#include "support/lang.h"

// Fills the outgoing hello from the configuration and turns a received one into the global remote
// record, which the answering side then checks. The steps share fts6.tx, fts6.rx and remote, so
// their order counts: fts6.rx must hold a complete hello with a matching CRC before it is parsed,
// and the check reads what the parse stored. Building looks up password and permissions by
// remote.addresses, so its result depends on what that field holds at the time.
static_assert(std::endian::native == std::endian::little,
              "the hello's words are little-endian and sent as they lie in memory");

_Fts6State fts6;

namespace {

// A fixed-width field of the packet as text: it need not hold a NUL.
std::string field(const char* text, std::size_t width) { return std::string(text, strnlen(text, width)); }

}  // namespace

// The format must consume exactly one int; text beyond 127 characters is cut.
void fts6_message(const char* format, char marker, int number) {
  char text[128];
  std::snprintf(text, sizeof text, format, number);
  session_window_message(text, marker);
}

// An unlisted code is formatted into a static buffer that the next unlisted code overwrites, so
// copy the result to keep it.
const char* fts6_product_name(unsigned code) {
  static char unknown[48];
  switch (code) {
    case 0x0C: return "FrontDoor";
    case 0x1B: return "BinkleyTerm";
    case kOwnProduct: return "Tessaron";
  }
  std::snprintf(unknown, sizeof unknown, "Unknown (Product Code=0x%X)", code);
  return unknown;
}

void fts6_build_hello() {
  _HelloPacket& h = fts6.tx;
  // Zeroing first supplies the padding and the NULs that the memcpy calls below don't write.
  h = _HelloPacket{};
  h.signal = 0x6F;
  h.hello_version = 1;
  h.product = kOwnProduct;
  h.major = 1;
  h.minor = 4;
  std::memcpy(h.system_name, cfg.system_name, strnlen(cfg.system_name, sizeof h.system_name - 1));
  std::memcpy(h.sysop, sysop_name, strnlen(sysop_name, sizeof h.sysop - 1));
  h.zone = cfg.main_zone;
  h.net = cfg.main_net;
  h.node = cfg.main_node;
  h.point = cfg.main_point;
  // All 8 bytes may be used, leaving no NUL; a null password leaves the field zero.
  if (const char* password = session_password(remote.addresses))
    std::memcpy(h.password, password, strnlen(password, sizeof h.password));
  const std::uint16_t permissions = session_permissions(remote.addresses);
  h.capabilities = CAP_FTB_USER;
  if (permissions & PERM_FTS0006_A) h.capabilities |= CAP_DIETIFNA;
  if (permissions & PERM_FTS0006_B) h.capabilities |= CAP_ZEDZIP;
  if ((permissions & PERM_FTS0006_B) && (permissions & PERM_BIG_BLOCKS))
    h.capabilities |= CAP_ZEDZAP;
  if (event_table[current_event()].requests == 1) h.capabilities |= CAP_WZ_FREQ;
}

void fts6_parse_hello() {
  const _HelloPacket& h = fts6.rx;
  // Also clears the address that a calling side built its hello with; it is set again from the
  // packet just below.
  std::memset(&remote, 0, sizeof remote);
  // Address parts are unsigned 16-bit numbers.
  if (h.point)
    std::snprintf(remote.addresses, sizeof remote.addresses, "%hu:%hu/%hu.%hu", h.zone, h.net,
                  h.node, h.point);
  else
    std::snprintf(remote.addresses, sizeof remote.addresses, "%hu:%hu/%hu", h.zone, h.net, h.node);
  std::snprintf(remote.mailer_code, sizeof remote.mailer_code, "%02X", h.product);
  // Major 1 and minor 4 give "1.04".
  std::snprintf(remote.mailer_version, sizeof remote.mailer_version, "%01d.%02d",
                static_cast<int>(h.major), static_cast<int>(h.minor));
  std::snprintf(remote.mailer_name, sizeof remote.mailer_name, "%s", fts6_product_name(h.product));
  copy_clean(remote.system_name, sizeof remote.system_name,
             field(h.system_name, sizeof h.system_name).c_str());
  copy_clean(remote.sysop, sizeof remote.sysop, field(h.sysop, sizeof h.sysop).c_str());
  copy_clean(remote.password, sizeof remote.password, field(h.password, sizeof h.password).c_str());
  // Provisional: fts6_check_remote or the calling side replaces it once the password has been
  // compared.
  remote.password_protected = remote.password[0] ? 1 : 0;

  // Rebuilt now that the remote's address is known, so our capabilities follow its permissions.
  // This overwrites the password in fts6.tx, which is why the calling side copies it beforehand.
  fts6_build_hello();
  const std::uint16_t ours = fts6.tx.capabilities;
  const std::uint16_t theirs = h.capabilities;
  auto both = [&](std::uint16_t bit) { return (ours & bit) && (theirs & bit); };
  // Later tests win: with 0x0007 on both sides X is set, then replaced by Z. With no common bit
  // the protocol stays 0.
  if (both(CAP_DIETIFNA)) remote.protocol = 'X';
  if (both(CAP_ZEDZIP)) remote.protocol = 'Z';
  if (both(CAP_ZEDZAP)) remote.protocol = 'Z';
  remote.zedzap = (theirs & CAP_ZEDZAP) ? 1 : 0;
  if (!(theirs & CAP_WZ_FREQ)) std::snprintf(remote.compat_codes, sizeof remote.compat_codes, "NRQ");
  std::snprintf(remote.handshake, sizeof remote.handshake, "FTS-006%s",
                both(CAP_ZEDZIP) || both(CAP_ZEDZAP) ? "/ZedZAP" : "/DietIFNA");
}

int fts6_check_remote() {
  const char* password = session_password(remote.addresses);
  char text[160];
  // Null refuses the session, while an empty string means no password is expected.
  if (!password) {
    session_window_message(GetResource("FTS6_AKANOMATCH"), '?');
    return 0;
  }
  if (password[0] && strcasecmp(password, remote.password) != 0) {
    std::snprintf(text, sizeof text, GetResource("FTS6_PASSERROR"), kPasswordMask, kPasswordMask);
    session_window_message(text, '?');
    return 0;
  }
  // An unexpected password is only reported; the session goes on as unprotected.
  if (!password[0] && remote.password[0]) {
    std::snprintf(text, sizeof text, GetResource("FTS6_UNEXPECTED"), kPasswordMask);
    session_window_message(text, '?');
  }
  // Our configured password decides, not the one received, so an unexpected password can't get
  // past the unprotected_allowed test.
  remote.password_protected = password[0] ? 1 : 0;
  if (!remote.password_protected && !cfg.unprotected_allowed) {
    session_window_message(GetResource("NOPASSWORD"), '?');
    return 0;
  }
  return 1;
}
