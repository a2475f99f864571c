#include "mailer/core/config.h"
#include "mailer/outbound/msg.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <strings.h>

#include "platform/clock.h"
#include "platform/paths.h"

const MsgAttrName msg_attr_names[20] = {
    {MSG_PRIVATE, "Pvt"}, {MSG_CRASH, "Crs"}, {MSG_RECEIVED, "Rcv"}, {MSG_SENT, "Snt"},
    {MSG_FILE, "Fil"},    {MSG_TRANSIT, "Fwd"}, {MSG_ORPHAN, "Orp"}, {MSG_KILL, "Kil"},
    {MSG_LOCAL, "Loc"},   {MSG_HOLD, "Hld"},  {MSG_FREQ, "Frc"},     {MSG_RRQ, "Rrq"},
    {MSG_RRC, "Rrc"},     {MSG_ARQ, "Arq"},   {MSG_URQ, "Urq"},      {MSG_DIR, "Dir"},
    {MSG_IMM, "Inm"},     {MSG_LOCKED, "Lok"}, {MSG_TFS, "Tfs"},     {MSG_KFS, "Dfs"},
};

_MsgAttr msg_attr = 0;

namespace {

constexpr std::size_t kKludgeWindow = 1000;  // bytes of text searched after the header
constexpr std::size_t kFlagsLine = 256;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void format_date(char* out, std::size_t size, int mday, int mon0, int year, int hour, int minute) {
  char text[64];
  std::snprintf(text, sizeof text, "%2d %s %2d  %02d:%02d", mday, kMonths[mon0], year, hour,
                minute);
  std::size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

void copy_field(char* field, std::size_t size, const char* text) {
  std::snprintf(field, size, "%s", text ? text : "");
}

// The serial of the next MSGID: seconds since 1970 times 16 plus a counter of this run.
std::uint16_t msgid_counter = 0;

std::uint32_t next_msgid_serial() {
  ++msgid_counter;
  return static_cast<std::uint32_t>(plat::clock().epoch()) * 16u + msgid_counter;
}

// Splits "<dir><number>.MSG"; false when the name holds no number.
bool split_numbered(const std::string& path, std::string& dir, long& number) {
  std::size_t cut = path.find_last_of("/\\");
  dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string name = path.substr(dir.size());
  char* end = nullptr;
  number = std::strtol(name.c_str(), &end, 10);
  return end != name.c_str() && strcasecmp(end, ".MSG") == 0;
}

}  // namespace

void msg_reset_msgid_counter() { msgid_counter = 0; }

std::uint16_t msg_number_at(const char* p, const char* end) {
  while (p < end && *p == ' ') ++p;
  unsigned long v = 0;
  bool any = false;
  while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > 0xFFFF) return 0;
    any = true;
    ++p;
  }
  return any ? static_cast<std::uint16_t>(v) : 0;
}

const char* msg_line_end(const char* p, const char* end) {
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

const char* msg_find_kludge(const char* text, std::size_t len, const char* key) {
  if (!text) return nullptr;
  len = strnlen(text, len);
  const std::size_t klen = std::strlen(key);
  for (std::size_t i = 0; i + klen < len; ++i)
    if (text[i] == 1 && std::memcmp(text + i + 1, key, klen) == 0) return text + i + 1 + klen;
  return nullptr;
}

_MsgAttr msg_flags_bits(const char* text, std::size_t len) {
  len = text ? strnlen(text, len) : 0;
  const char* p = msg_find_kludge(text, len, "FLAGS ");
  if (!p) return 0;
  const char* end = text + len;
  std::string line(p, msg_line_end(p, end));
  if (line.size() > kFlagsLine) line.resize(kFlagsLine);
  _MsgAttr bits = 0;
  if (line.find("DIR") != std::string::npos) bits |= MSG_DIR;
  if (line.find("IMM") != std::string::npos) bits |= MSG_IMM;
  if (line.find("TFS") != std::string::npos) bits |= MSG_TFS;
  if (line.find("KFS") != std::string::npos) bits |= MSG_KFS;
  return bits;
}

long msg_next_number(const char* folder) {
  long highest = 0;
  for (const plat::DirEntry& e : plat::find_files(std::string(folder ? folder : "") + "*.MSG")) {
    long n = std::strtol(e.name.c_str(), nullptr, 10);
    if (n > highest) highest = n;
  }
  return highest + 1;
}

const char* msg_date_text(std::time_t t) {
  static char buf[20];
  const std::tm* tm = std::localtime(&t);  // only the main thread converts times
  if (!tm) {
    buf[0] = 0;
    return buf;
  }
  format_date(buf, sizeof buf, tm->tm_mday, tm->tm_mon, tm->tm_year, tm->tm_hour, tm->tm_min);
  return buf;
}

std::string msg_shown_date(std::time_t t) {
  const std::tm* tm = std::localtime(&t);
  if (!tm) return {};
  char text[32];
  format_date(text, sizeof text, tm->tm_mday, tm->tm_mon, tm->tm_year + 1900, tm->tm_hour,
              tm->tm_min);
  return text;
}

plat::FilePtr msg_write_header(std::string& path, const char* origin, const char* destination,
                               const char* from, const char* to, const char* subject,
                               _MsgAttr attributes) {
  plat::FilePtr f(plat::fopen_ci(path, "wbx"));
  std::string dir;
  long number = 0;
  // Another line may have taken the number since it was chosen: take the next free one.
  if (!f && errno == EEXIST && split_numbered(path, dir, number)) {
    while (!f && errno == EEXIST && number < kMaxMsgNumber) {
      path = dir + std::to_string(++number) + ".MSG";
      f.reset(plat::fopen_ci(path, "wbx"));
    }
  }
  if (!f) return nullptr;

  _MsgHeader h{};
  copy_field(h.from, sizeof h.from, from);
  copy_field(h.to, sizeof h.to, to);
  copy_field(h.subject, sizeof h.subject, subject);
  plat::LocalTime now = plat::clock().local();
  format_date(h.date, sizeof h.date, now.day, now.month - 1, now.year - 1900, now.hour,
              now.minute);

  unsigned short oz = 0, onet = 0, onode = 0, op = 0, dz = 0, dnet = 0, dnode = 0, dp = 0;
  std::sscanf(origin ? origin : "", "%hu:%hu/%hu.%hu", &oz, &onet, &onode, &op);
  std::sscanf(destination ? destination : "", "%hu:%hu/%hu.%hu", &dz, &dnet, &dnode, &dp);
  h.orig_zone = oz;
  h.orig_net = onet;
  h.orig_node = onode;
  h.dest_zone = dz;
  h.dest_net = dnet;
  h.dest_node = dnode;
  h.attr = static_cast<std::uint16_t>(attributes & 0xFFFF);

  std::string k;
  char line[128];
  if (op) {
    std::snprintf(line, sizeof line, "\1FMPT %hu\r\n", op);
    k += line;
  }
  if (dp) {
    std::snprintf(line, sizeof line, "\1TOPT %hu\r\n", dp);
    k += line;
  }
  std::uint32_t serial = next_msgid_serial();
  if (op)
    std::snprintf(line, sizeof line, "\1MSGID: %hu:%hu/%hu.%hu %" PRIx32 "\r\n", oz, onet, onode,
                  op, serial);
  else
    std::snprintf(line, sizeof line, "\1MSGID: %hu:%hu/%hu %" PRIx32 "\r\n", oz, onet, onode,
                  serial);
  k += line;
  std::snprintf(line, sizeof line, "\1INTL %hu:%hu/%hu", dz, dnet, dnode);
  k += line;
  if (dp) k += "." + std::to_string(dp);
  std::snprintf(line, sizeof line, " %hu:%hu/%hu", oz, onet, onode);
  k += line;
  if (op) k += "." + std::to_string(op);
  k += "\r\n";
  if (attributes & MSG_DIR) k += "\1FLAGS DIR\r\n";
  k += "\r\n";

  if (std::fwrite(&h, sizeof h, 1, f.get()) != 1 ||
      std::fwrite(k.data(), 1, k.size(), f.get()) != k.size()) {
    f.reset();
    plat::unlink_ci(path);
    return nullptr;
  }
  return f;
}

int msg_read_header(std::FILE* f, _MsgHeader* header) {
  if (!f || !header) return -1;
  std::rewind(f);
  char buf[sizeof(_MsgHeader) + kKludgeWindow];
  std::size_t got = std::fread(buf, 1, sizeof buf, f);
  if (got < sizeof(_MsgHeader)) {
    std::memset(header, 0, sizeof *header);
    std::memcpy(header, buf, got);
    msg_attr = 0;
    return 0;
  }
  std::memcpy(header, buf, sizeof *header);
  const char* text = buf + sizeof(_MsgHeader);
  std::size_t len = strnlen(text, got - sizeof(_MsgHeader));
  const char* end = text + len;

  const char* p = msg_find_kludge(text, len, "FMPT ");
  header->orig_point = p ? msg_number_at(p, end) : 0;
  p = msg_find_kludge(text, len, "TOPT ");
  header->dest_point = p ? msg_number_at(p, end) : 0;
  header->dest_zone = header->orig_zone = static_cast<std::uint16_t>(cfg.main_zone);
  if ((p = msg_find_kludge(text, len, "INTL"))) {
    const char* eol = msg_line_end(p, end);
    while (p < eol && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    header->dest_zone = msg_number_at(p, eol);
    while (p < eol && *p != ' ') ++p;
    header->orig_zone = msg_number_at(p, eol);
  }
  msg_attr = header->attr | msg_flags_bits(text, len);
  std::fseek(f, sizeof(_MsgHeader), SEEK_SET);
  return 1;
}
