/*
 * Writes and reads stored messages: a fixed binary header, then text whose control lines carry
 * zones, points and flags. Writing starts in msg_write_header, which claims a file name, stores
 * the header and control lines and hands the open file back for the body. Reading, from a file or
 * from memory, goes through msg_parse_kludges, whose result apply_kludges lays over the header.
 * The header readers leave the combined attributes in the global msg_attr, which the next header
 * read overwrites; the serial counter and the buffer of msg_date_text are shared between calls as
 * well.
 */
#include "mailer/core/config.h"
#include "mailer/outbound/msg.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "platform/clock.h"
#include "platform/paths.h"

// The last five entries name bits above the 16 stored ones, so a header's attr alone can never
// show them; a full _MsgAttr is needed.
const MsgAttrName msg_attr_names[20] = {
    {MSG_PRIVATE, "Pvt"}, {MSG_CRASH, "Crs"}, {MSG_RECEIVED, "Rcv"}, {MSG_SENT, "Snt"},
    {MSG_FILE, "Fil"},    {MSG_TRANSIT, "Fwd"}, {MSG_ORPHAN, "Orp"}, {MSG_KILL, "Kil"},
    {MSG_LOCAL, "Loc"},   {MSG_HOLD, "Hld"},  {MSG_FREQ, "Frc"},     {MSG_RRQ, "Rrq"},
    {MSG_RRC, "Rrc"},     {MSG_ARQ, "Arq"},   {MSG_URQ, "Urq"},      {MSG_DIR, "Dir"},
    {MSG_IMM, "Inm"},     {MSG_LOCKED, "Lok"}, {MSG_TFS, "Tfs"},     {MSG_KFS, "Dfs"},
};

// Set by each header read, to 0 for a header cut short; a read refused with -1 leaves the old
// value standing.
_MsgAttr msg_attr = 0;

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The header's date as other systems write and read it: "DD Mon YY  HH:MM:SS".
// Written by hand: every packed message has its date written anew.
void format_date(char* out, std::size_t size, const std::tm& tm) {
  // A month outside 0-11 is written as Jan, which keeps the index inside kMonths.
  const int mon = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
  // Enough for the worst case: four fields of up to 11 characters, a two-digit year, the month and
  // six separators make 55.
  char text[64];
  char* p = text;
  // Two digits as %02d gives them; a wider number in full, a negative one signed.
  auto two = [&p](int v) {
    if (v >= 0 && v < 100) {
      *p++ = static_cast<char>('0' + v / 10);
      *p++ = static_cast<char>('0' + v % 10);
      return;
    }
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%02d", v);
    if (n <= 0) return;
    std::memcpy(p, digits, static_cast<std::size_t>(n));
    p += n;
  };
  two(tm.tm_mday);
  *p++ = ' ';
  std::memcpy(p, kMonths[mon], 3);
  p += 3;
  *p++ = ' ';
  // The second modulo keeps years before 1900 in range as well: 124 gives 24, and -1 gives 99
  // instead of a signed number.
  two(((tm.tm_year % 100) + 100) % 100);
  *p++ = ' ';
  *p++ = ' ';
  two(tm.tm_hour);
  *p++ = ':';
  two(tm.tm_min);
  *p++ = ':';
  two(tm.tm_sec);
  // Ordinary fields give 19 characters, which with the NUL just fill the header's 20 bytes;
  // anything longer is cut. size must be at least 1.
  const std::size_t n = std::min(static_cast<std::size_t>(p - text), size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Reads up to max digits at p; false when there is none.
bool read_number(const char*& p, const char* end, int max, int& value, int& digits) {
  // Digits beyond max stay at p for the next read. The callers ask for 4 at most, so value cannot
  // overflow.
  value = 0;
  digits = 0;
  while (p < end && std::isdigit(static_cast<unsigned char>(*p)) && digits < max) {
    value = value * 10 + (*p++ - '0');
    ++digits;
  }
  return digits > 0;
}

void skip_blanks(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
}

void copy_field(char* field, std::size_t size, const char* text) {
  std::snprintf(field, size, "%s", text ? text : "");
}

// The serial of the next MSGID: seconds since 1970 times 16 plus a counter of this run.
std::uint16_t msgid_counter = 0;

std::uint32_t next_msgid_serial() {
  // The counter moves before it is used, so messages written within one second still get different
  // serials: at second 1000 a counter of 3 gives 16003. The 32-bit sum simply wraps around.
  ++msgid_counter;
  return static_cast<std::uint32_t>(plat::clock().epoch()) * 16u + msgid_counter;
}

// Splits "<dir><number>.MSG"; false when the name holds no number.
bool split_numbered(const std::string& path, std::string& dir, long& number) {
  std::size_t cut = path.find_last_of("/\\");
  // dir keeps its separator, so a new name can be appended directly: "in/12.msg" gives "in/" and
  // 12.
  dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string name = path.substr(dir.size());
  char* end = nullptr;
  number = std::strtol(name.c_str(), &end, 10);
  // The digits must be followed by the extension and nothing else; "12a.MSG" is refused.
  return end != name.c_str() && strcasecmp(end, ".MSG") == 0;
}

}  // namespace

void msg_reset_msgid_counter() { msgid_counter = 0; }

namespace {

// One kludge line of the text: its key and the rest of the line.
struct KludgeLine {
  std::string_view key;    // up to the first blank
  std::string_view value;  // after the blanks that follow the key
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Calls each(line) for every kludge line, in order.
template <typename Each>
void for_each_kludge(std::string_view text, Each each) {
  // From one ^A to the next: the text between is not looked at byte by byte.
  for (std::size_t i = text.find('\1'); i < text.size(); i = text.find('\1', i + 1)) {
    // A 0x01 in the middle of a line is ordinary text; the search goes on behind it.
    if (i > 0 && text[i - 1] != '\r' && text[i - 1] != '\n') continue;
    // Not find_first_of, which looks the two characters up for each of the line.
    std::size_t end = i + 1;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line = text.substr(i + 1, end - i - 1);
    std::size_t cut = 0;
    while (cut < line.size() && !is_blank(line[cut])) ++cut;
    KludgeLine k{line.substr(0, cut), {}};
    // A key stands alone: "INTL" must be followed by a blank, as must every other.
    if (cut < line.size()) {
      while (cut < line.size() && is_blank(line[cut])) ++cut;
      k.value = line.substr(cut);
    } else {
      k.key = {};
    }
    if (!k.key.empty()) each(k);
    // The next search starts at this line's end, so a second 0x01 within the line is not looked
    // at.
    i = end - 1;
  }
}

// A decimal number of 0-65535 at the front of s, taken off it; false (s as it
// was) when there is none or it is larger.
bool take_number(std::string_view& s, std::uint16_t& out) {
  std::size_t i = 0;
  unsigned long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    // Tested after every digit, so v never gets beyond 655359 and cannot overflow however long the
    // number is. s has not been touched yet at this point.
    if (v > 0xFFFF) return false;
    ++i;
  }
  if (i == 0) return false;
  out = static_cast<std::uint16_t>(v);
  s.remove_prefix(i);
  return true;
}

bool take_char(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}

// "zone:net/node", with a ".point" that is passed over.
bool take_address(std::string_view& s, std::uint16_t& zone, std::uint16_t& net,
                  std::uint16_t& node) {
  // The point is read only to check and consume it. After a failure s stands wherever reading
  // stopped, so the caller must give up the line rather than try s again.
  std::uint16_t point = 0;
  if (!take_number(s, zone) || !take_char(s, ':') || !take_number(s, net) ||
      !take_char(s, '/') || !take_number(s, node))
    return false;
  if (take_char(s, '.') && !take_number(s, point)) return false;
  return true;
}

// A number alone on its line, blanks around it allowed.
bool whole_number(std::string_view s, std::uint16_t& out) {
  // out is already set when something other than blanks follows: "12x" stores 12 and still returns
  // false. A caller has to restore its own value then.
  if (!take_number(s, out)) return false;
  skip_blanks(s);
  return s.empty();
}

_MsgAttr flags_words(std::string_view value) {
  // Words are compared whole and in upper case only, so "DIRX" and "dir" give nothing. Two
  // separators in a row make an empty word, which matches none.
  _MsgAttr bits = 0;
  while (!value.empty()) {
    std::size_t end = value.find_first_of(" \t,");
    std::string_view word = value.substr(0, end);
    if (word == "DIR") bits |= MSG_DIR;
    else if (word == "IMM") bits |= MSG_IMM;
    else if (word == "TFS") bits |= MSG_TFS;
    else if (word == "KFS") bits |= MSG_KFS;
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return bits;
}

std::string_view text_view(const char* text, std::size_t len) {
  // The length is a limit, not a promise: the view stops at the first NUL before it, and a null
  // text becomes an empty view.
  return text ? std::string_view(text, strnlen(text, len)) : std::string_view();
}

}  // namespace

std::uint16_t MsgKludges::dest_zone(std::uint16_t fallback) const {
  // A message has one MSGID zone, and it serves for both ends: without INTL, a MSGID starting "2:"
  // makes destination and origin zone 2 whatever the fallback is.
  return intl ? intl_dest_zone : msgid_zoned ? msgid_zone : fallback;
}

std::uint16_t MsgKludges::orig_zone(std::uint16_t fallback) const {
  return intl ? intl_orig_zone : msgid_zoned ? msgid_zone : fallback;
}

MsgKludges msg_parse_kludges(const char* text, std::size_t len) {
  MsgKludges k;
  // Each mark is set before its line is parsed, so a malformed first line still shuts out a later
  // good one with the same key.
  bool seen_intl = false, seen_msgid = false, seen_fmpt = false, seen_topt = false;
  for_each_kludge(text_view(text, len), [&](const KludgeLine& line) {
    std::string_view v = line.value;
    if (line.key == "INTL" && !seen_intl) {
      seen_intl = true;
      // Parsed into a scratch record: a line that breaks off after the first address leaves k
      // without any half-filled INTL zones or nets.
      MsgKludges t;
      if (!take_address(v, t.intl_dest_zone, t.intl_dest_net, t.intl_dest_node)) return;
      // At least one blank must part the addresses. Without this test the skip below would also
      // accept none.
      if (v.empty() || !is_blank(v.front())) return;
      skip_blanks(v);
      if (!take_address(v, t.intl_orig_zone, t.intl_orig_net, t.intl_orig_node)) return;
      skip_blanks(v);
      if (!v.empty()) return;
      k.intl = true;
      k.intl_dest_zone = t.intl_dest_zone;
      k.intl_dest_net = t.intl_dest_net;
      k.intl_dest_node = t.intl_dest_node;
      k.intl_orig_zone = t.intl_orig_zone;
      k.intl_orig_net = t.intl_orig_net;
      k.intl_orig_node = t.intl_orig_node;
    } else if (line.key == "MSGID:" && !seen_msgid) {
      seen_msgid = true;
      std::uint16_t zone = 0;
      // Only digits followed by a colon make a zone: "2:5020/7 1a2b" gives 2, while an identifier
      // starting with a name leaves msgid_zoned false.
      if (take_number(v, zone) && take_char(v, ':')) {
        k.msgid_zoned = true;
        k.msgid_zone = zone;
      }
    } else if (line.key == "FMPT" && !seen_fmpt) {
      seen_fmpt = true;
      // Back to 0, since whole_number may have stored a number before it met the rest of a bad
      // line.
      if (!whole_number(v, k.fmpt)) k.fmpt = 0;
    } else if (line.key == "TOPT" && !seen_topt) {
      seen_topt = true;
      if (!whole_number(v, k.topt)) k.topt = 0;
    } else if (line.key == "FLAGS") {
      // No mark here: the bits of several FLAGS lines add up.
      k.flags |= flags_words(v);
    }
  });
  return k;
}

bool msg_read_text(std::FILE* f, std::string& text) {
  text.clear();
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    const std::size_t len = strnlen(buf, n);
    text.append(buf, len);
    // A NUL inside the block ends the text. The file then stands at the block's end, past that
    // NUL, so a caller that wants the body again must seek.
    if (len < n) return true;
  }
  // Reaching the end of the file without a NUL is success; after a read error text keeps what had
  // been read before it.
  return !std::ferror(f);
}

_MsgAttr msg_flags_bits(const char* text, std::size_t len) {
  return msg_parse_kludges(text, len).flags;
}

void msg_drop_flags(std::string& text, _MsgAttr bits) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + i, end - i);
    const bool at_line_start = i == 0 || text[i - 1] == '\r' || text[i - 1] == '\n';
    // The prefix is six characters including the 0x01, and a blank must follow, as for_each_kludge
    // demands; "FLAGSX" is copied unchanged.
    if (at_line_start && line.size() > 6 && line.substr(0, 6) == "\1FLAGS" && is_blank(line[6])) {
      std::string kept = "\1FLAGS";
      std::string_view words = line.substr(6);
      while (!words.empty()) {
        std::size_t cut = words.find_first_of(" \t,");
        std::string_view word = words.substr(0, cut);
        // Unknown words have no bits and are kept. Dropping MSG_DIR turns "FLAGS DIR,IMM" into
        // "FLAGS IMM", with single blanks between the words. When every word goes, a bare "FLAGS"
        // remains, which the parser ignores for want of a blank.
        if (!word.empty() && !(flags_words(word) & bits)) {
          kept += ' ';
          kept += word;
        }
        if (cut == std::string_view::npos) break;
        words.remove_prefix(cut + 1);
      }
      out += kept;
    } else {
      out += line;
    }
    // The line end is copied as found. In a CR LF pair the LF closes an empty line of its own, so
    // both characters survive.
    if (end < text.size()) out += text[end];
    i = end + 1;
  }
  text.swap(out);
}

bool msg_written_here(std::uint16_t attr) {
  return (attr & MSG_LOCAL) && !(attr & MSG_TRANSIT);
}

_MsgAttr msg_honoured_flags(std::uint16_t attr, _MsgAttr flags) {
  return msg_written_here(attr) ? flags : 0;
}

bool msg_attaches_files(std::uint16_t attr) {
  // The attribute 0x0110 (Local and File) attaches; 0x0130, the same with the transit bit, does
  // not.
  return (attr & MSG_FILE) && msg_written_here(attr);
}

long msg_next_number(const char* folder) {
  long highest = 0;
  // The folder is joined to the pattern as it stands, so it must end in a separator.
  for (const plat::DirEntry& e : plat::find_files(std::string(folder ? folder : "") + "*.MSG")) {
    // Compared as numbers, not as text: 9.MSG and 10.MSG make 11 the next. A name without leading
    // digits reads as 0 and does not count.
    long n = std::strtol(e.name.c_str(), nullptr, 10);
    if (n > highest) highest = n;
  }
  return highest + 1;
}

bool msg_parse_date(const char* field, std::size_t size, std::tm& out) {
  const char* p = field;
  // A full field may have no NUL, so every read below is bounded by end.
  const char* end = field + strnlen(field, size);
  skip_blanks(p, end);
  // Some programs put the day of the week first.
  if (p < end && std::isalpha(static_cast<unsigned char>(*p))) {
    while (p < end && std::isalpha(static_cast<unsigned char>(*p))) ++p;
    skip_blanks(p, end);
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, digits = 0, year_digits = 0;
  if (!read_number(p, end, 2, day, digits)) return false;
  skip_blanks(p, end);
  // Kept to measure the name: only one of exactly three letters is compared, so "March" is an
  // unknown name here.
  const char* name = p;
  while (p < end && std::isalpha(static_cast<unsigned char>(*p))) ++p;
  int mon = 0;  // an unknown name is read as January, as before
  for (int i = 0; i < 12; ++i)
    if (p - name == 3 && strncasecmp(name, kMonths[i], 3) == 0) mon = i;
  skip_blanks(p, end);
  if (!read_number(p, end, 4, year, year_digits)) return false;
  skip_blanks(p, end);
  if (!read_number(p, end, 2, hour, digits) || p >= end || *p++ != ':' ||
      !read_number(p, end, 2, minute, digits))
    return false;
  if (p < end && *p == ':') {
    ++p;
    // Seconds are optional, so the result is not tested: "12:30" and "12:30:" both leave second at
    // 0.
    read_number(p, end, 2, second, digits);
  }
  // Two digits as the standard writes them; three counted from 1900, as this system
  // once stored them.
  if (year_digits <= 2)
    year += year < 80 ? 2000 : 1900;
  else if (year_digits == 3)
    year += 1900;
  // Read digits carry no sign, so only day needs a lower bound. The day is not checked against its
  // month: 31 Feb passes, and the mktime in msg_date_time carries it into March.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  // out is written only from here on, so a false return leaves the caller's fields as they were.
  out = std::tm{};
  out.tm_mday = day;
  out.tm_mon = mon;
  // By now year is complete: "79" became 2079 and is stored as 179, "80" became 1980 and is stored
  // as 80, "124" became 2024 and is stored as 124.
  out.tm_year = year - 1900;
  out.tm_hour = hour;
  out.tm_min = minute;
  out.tm_sec = second;
  // Leaves it to mktime to find out whether daylight saving applied on that date.
  out.tm_isdst = -1;
  return true;
}

std::time_t msg_date_time(const char* field, std::size_t size) {
  std::tm tm;
  if (!msg_parse_date(field, size, tm)) return -1;
  // mktime also returns -1 for a time it cannot represent, so callers need one test for both
  // failures.
  return std::mktime(&tm);
}

void msg_format_date(const std::tm& tm, char (&out)[20]) { format_date(out, sizeof out, tm); }

void msg_format_now(char (&out)[20]) {
  const plat::LocalTime now = plat::clock().local();
  std::tm date{};
  date.tm_mday = now.day;
  // The clock counts months from 1 and gives the year in full, while std::tm counts months from 0
  // and years from 1900.
  date.tm_mon = now.month - 1;
  date.tm_year = now.year - 1900;
  date.tm_hour = now.hour;
  date.tm_min = now.minute;
  date.tm_sec = now.second;
  msg_format_date(date, out);
}

const char* msg_date_text(std::time_t t) {
  // The next call overwrites the text returned by the last one, so a caller that needs two dates
  // must copy the first.
  static char buf[20];
  const std::tm* tm = std::localtime(&t);  // only the main thread converts times
  if (!tm) {
    buf[0] = 0;
    return buf;
  }
  format_date(buf, sizeof buf, *tm);
  return buf;
}

std::string msg_shown_date(std::time_t t) {
  if (t == -1) return {};  // no date could be read
  const std::tm* tm = std::localtime(&t);
  if (!tm) return {};
  char text[32];
  // 5 March 2024 at 9:07 is shown as " 5 Mar 2024  09:07".
  std::snprintf(text, sizeof text, "%2d %s %2d  %02d:%02d", tm->tm_mday, kMonths[tm->tm_mon],
                tm->tm_year + 1900, tm->tm_hour, tm->tm_min);
  return text;
}

plat::FilePtr msg_write_header(std::string& path, const char* origin, const char* destination,
                               const char* from, const char* to, const char* subject,
                               _MsgAttr attributes) {
  // The x makes creation fail when the file exists, so two lines that chose the same number cannot
  // both get it.
  plat::FilePtr f(plat::fopen_ci(path, "wbx"));
  std::string dir;
  long number = 0;
  // Another line may have taken the number since it was chosen: take the next free one.
  if (!f && errno == EEXIST && split_numbered(path, dir, number)) {
    // Only a name already taken is worth another try; any other error ends the loop. With 12.MSG
    // and 13.MSG present, a path of 12.MSG ends as 14.MSG, and 65535 is the last number tried.
    while (!f && errno == EEXIST && number < kMaxMsgNumber) {
      path = dir + std::to_string(++number) + ".MSG";
      f.reset(plat::fopen_ci(path, "wbx"));
    }
  }
  if (!f) return nullptr;

  // Zeroed first, so the fields not filled in below, the two points among them, are stored as 0.
  // The points travel in the FMPT and TOPT lines instead.
  _MsgHeader h{};
  copy_field(h.from, sizeof h.from, from);
  copy_field(h.to, sizeof h.to, to);
  copy_field(h.subject, sizeof h.subject, subject);
  msg_format_now(h.date);

  unsigned short oz = 0, onet = 0, onode = 0, op = 0, dz = 0, dnet = 0, dnode = 0, dp = 0;
  // sscanf stops at the first part that does not fit and the rest stay 0: "2:5020/7" leaves the
  // point 0, and then no FMPT line is written.
  std::sscanf(origin ? origin : "", "%hu:%hu/%hu.%hu", &oz, &onet, &onode, &op);
  std::sscanf(destination ? destination : "", "%hu:%hu/%hu.%hu", &dz, &dnet, &dnode, &dp);
  h.orig_zone = oz;
  h.orig_net = onet;
  h.orig_node = onode;
  h.dest_zone = dz;
  h.dest_net = dnet;
  h.dest_node = dnode;
  // The upper bits have no room in the stored word. Of these, MSG_DIR alone is carried on, as a
  // FLAGS line below.
  h.attr = static_cast<std::uint16_t>(attributes & 0xFFFF);

  std::string k;
  char line[128];
  if (op) {
    std::snprintf(line, sizeof line, "\1FMPT %hu\r", op);
    k += line;
  }
  if (dp) {
    std::snprintf(line, sizeof line, "\1TOPT %hu\r", dp);
    k += line;
  }
  std::uint32_t serial = next_msgid_serial();
  if (op)
    std::snprintf(line, sizeof line, "\1MSGID: %hu:%hu/%hu.%hu %" PRIx32 "\r", oz, onet, onode,
                  op, serial);
  else
    std::snprintf(line, sizeof line, "\1MSGID: %hu:%hu/%hu %" PRIx32 "\r", oz, onet, onode,
                  serial);
  k += line;
  // Destination first, the order msg_parse_kludges expects. From 2:5020/7.3 to 1:100/5 the line is
  // "INTL 1:100/5 2:5020/7.3", beside an FMPT of 3.
  std::snprintf(line, sizeof line, "\1INTL %hu:%hu/%hu", dz, dnet, dnode);
  k += line;
  if (dp) k += "." + std::to_string(dp);
  std::snprintf(line, sizeof line, " %hu:%hu/%hu", oz, onet, onode);
  k += line;
  if (op) k += "." + std::to_string(op);
  k += "\r";
  if (attributes & MSG_DIR) k += "\1FLAGS DIR\r";
  // An empty line parts the kludges from the body that the caller writes next.
  k += "\r";

  if (std::fwrite(&h, sizeof h, 1, f.get()) != 1 ||
      std::fwrite(k.data(), 1, k.size(), f.get()) != k.size()) {
    // The file is closed before it is deleted, so a half-written message does not keep its number
    // or get read as mail.
    f.reset();
    plat::unlink_ci(path);
    return nullptr;
  }
  return f;
}

namespace {

// The header's fields that its kludges give, and msg_attr.
void apply_kludges(_MsgHeader* header, const char* text, std::size_t len) {
  const MsgKludges k = msg_parse_kludges(text, len);
  // Overwritten even when the line is absent: points and zones stored in the header are not used,
  // and without kludges the points become 0 and the zones the configured main zone.
  header->orig_point = k.fmpt;
  header->dest_point = k.topt;
  const auto zone = static_cast<std::uint16_t>(cfg.main_zone);
  header->dest_zone = k.dest_zone(zone);
  header->orig_zone = k.orig_zone(zone);
  // The flags go in as the text gives them, whoever wrote the message; msg_honoured_flags is the
  // step that limits them to local mail.
  msg_attr = header->attr | k.flags;
}

// A header cut short: what there is of it, zeros after.
int short_header(_MsgHeader* header, std::size_t got) {
  // got is the number of bytes already in place, so only the remainder is cleared and no old
  // contents of the caller's record show through.
  std::memset(reinterpret_cast<char*>(header) + got, 0, sizeof *header - got);
  // Otherwise the attributes of the message read before would still stand.
  msg_attr = 0;
  return 0;
}

}  // namespace

int msg_header_from_bytes(const char* bytes, std::size_t size, _MsgHeader* header) {
  // Null bytes with a size of 0 are allowed and count as an empty message, which returns 0 rather
  // than -1.
  if (!header || (!bytes && size)) return -1;
  if (size < sizeof(_MsgHeader)) {
    // memcpy must not be given a null pointer even for no bytes.
    if (size) std::memcpy(header, bytes, size);
    return short_header(header, size);
  }
  std::memcpy(header, bytes, sizeof *header);
  apply_kludges(header, bytes + sizeof *header, size - sizeof *header);
  return 1;
}

int msg_read_header(std::FILE* f, _MsgHeader* header) {
  if (!f || !header) return -1;
  // The caller may have left the file anywhere; the header is always taken from the start.
  std::rewind(f);
  const std::size_t got = std::fread(header, 1, sizeof *header, f);
  if (got < sizeof(_MsgHeader)) return short_header(header, got);
  std::string text;
  msg_read_text(f, text);
  apply_kludges(header, text.data(), text.size());
  // Reading the kludges ran on into or past the body, so the file is put back to the first byte
  // after the header.
  std::fseek(f, sizeof(_MsgHeader), SEEK_SET);
  return 1;
}
