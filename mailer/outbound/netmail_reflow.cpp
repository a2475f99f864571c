// A stored message's text made ready for the viewer's 80 columns.
#include <cstring>
#include <new>

#include "mailer/outbound/netmail_ui.h"

namespace {

constexpr std::size_t kExtraRoom = 10000;  // characters the breaks may add
constexpr int kBreakColumn = 80;
constexpr int kBlankBreakColumn = 75;
constexpr int kQuoteLook = 10;  // a '>' among a line's first characters quotes it
constexpr char kQuoteMark[] = " > ";

bool line_end(char c) { return c == '\r' || c == '\n'; }

bool quoted_line(const char* p, const char* end) {
  for (int i = 0; i < kQuoteLook && p < end && !line_end(*p); ++i, ++p)
    if (*p == '>') return true;
  return false;
}

}  // namespace

std::unique_ptr<char[]> reflow_text(const char* text) {
  if (!text) text = "";
  const std::size_t len = std::strlen(text);
  // The output stops at room characters: put drops whatever comes later, and the one byte
  // allocated beyond room keeps the closing NUL in bounds.
  const std::size_t room = len + kExtraRoom;
  std::unique_ptr<char[]> out(new (std::nothrow) char[room + 1]);
  if (!out) return nullptr;
  std::size_t o = 0;
  auto put = [&](char c) {
    if (o < room) out[o++] = c;
  };
  const char* p = text;
  const char* const end = text + len;
  int column = 0;
  bool quoted = quoted_line(p, end);
  while (p < end && o < room) {
    const char c = *p;
    // A byte of 1 drops the rest of its line together with the whole run of line ends behind it,
    // so blank lines that follow go too.
    if (c == 1) {
      while (p < end && !line_end(*p)) ++p;
      while (p < end && line_end(*p)) ++p;
      column = 0;
      quoted = quoted_line(p, end);
      continue;
    }
    if (line_end(c)) {
      ++p;
      // CR LF and LF CR are one line end each.
      if (p < end && line_end(*p) && *p != c) ++p;
      put('\n');
      column = 0;
      quoted = quoted_line(p, end);
      continue;
    }
    ++p;
    // A blank at column 77 is replaced by the break, while one at column 60 is kept. Text with no
    // blank from column 75 on is cut at column 80, and the character that did not fit goes to the
    // next line, after the quote mark if there is one.
    const bool blank_break = c == ' ' && column >= kBlankBreakColumn;
    if (blank_break || column >= kBreakColumn) {
      put('\n');
      if (quoted)
        for (const char* q = kQuoteMark; *q; ++q) put(*q);
      column = 0;
      if (blank_break) continue;
    }
    put(c);
    ++column;
  }
  out[o] = 0;
  return out;
}
