// ROUTE.QZ: the section of an event and the routing lists made from its keywords.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/control/eventos.h"
#include "mailer/core/fatal.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/log_fmt.h"
#include "platform/file_io.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr long kRouteFileLimit = 30000;  // bytes of ROUTE.QZ that are read
// Room beyond the file's length for the separator that is stored after a last line without a
// newline, and for the closing zero.
constexpr std::size_t kBufferSlack = 128;
constexpr int kLineSize = 1024;          // lines of up to 1023 characters
constexpr std::size_t kRestLimit = 255;  // characters of one line's values
constexpr std::size_t kCargaLimit = 1023;

// The cast keeps bytes above 127 as text; as a signed char they would be negative and count as
// blanks.
bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Comment cut, ends stripped, upper case.
void clean_line(char* line) {
  if (char* semi = std::strchr(line, ';')) *semi = 0;
  std::size_t len = std::strlen(line);
  while (len > 0 && is_blank_or_control(line[len - 1])) --len;
  line[len] = 0;
  std::size_t from = 0;
  while (line[from] && is_blank_or_control(line[from])) ++from;
  // The ranges overlap, hence memmove; the extra 1 takes the closing zero along.
  std::memmove(line, line + from, len - from + 1);
  for (char* p = line; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// The line's own ROUTE file wins over the common one, and the two are never merged. Only a failure
// to open the common file is logged regardless of the debug option.
plat::FilePtr open_route_file() {
  char path[260];
  if (task_number > 0) {
    std::snprintf(path, sizeof path, "%sROUTE%d.QZ", cfg.main_path, task_number);
    if (plat::FilePtr f{plat::fopen_ci(path, "r")}) {
      if (options.route_debug) log_fmt(' ', GetResource("ROUTEUSING"), path);
      return f;
    }
    if (options.route_debug) log_fmt(' ', GetResource("ROUTENOTFND"), path);
  }
  std::snprintf(path, sizeof path, "%sROUTE.QZ", cfg.main_path);
  plat::FilePtr f{plat::fopen_ci(path, "r")};
  if (!f) {
    log_fmt('?', GetResource("UNABLETOOPEN"), path, plat::path_error(path).c_str());
    return nullptr;
  }
  if (options.route_debug) log_fmt(' ', GetResource("ROUTEUSING"), path);
  return f;
}

// Takes the head by reference, so the caller's pointer ends up null and a second call does
// nothing.
void free_list(_PatternNode*& list) {
  while (list) {
    _PatternNode* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace

// Returns the cleaned lines before the first SCHEDULE line, which hold for every event, followed
// by the section of the first SCHEDULE line that names the letter. Without such a line only the
// common part comes back. The caller owns the buffer, made with new[]; null means that no file
// opened or memory ran out.
char* load_route_section(char letter) {
  // The leading space keeps the letters inside the word SCHEDULE from matching.
  const char tag[3] = {' ', static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), 0};
  plat::FilePtr f = open_route_file();
  if (!f) return nullptr;

  long length = plat::file_size(f.get());
  if (length < 0) length = 0;
  if (length > kRouteFileLimit) length = kRouteFileLimit;
  const std::size_t size = static_cast<std::size_t>(length) + kBufferSlack;
  // The parentheses zero the buffer, which is what ends the text: the loop below never writes a
  // terminator.
  char* kept = new (std::nothrow) char[size]();
  if (!kept) {
    log_line(GetResource("ERROR_MEM"), '?');
    return nullptr;
  }

  std::size_t used = 0;
  bool copying = true;
  bool found = false;
  char line[kLineSize];
  while (std::fgets(line, sizeof line, f.get())) {
    const std::size_t raw = std::strlen(line);
    // A line longer than the buffer arrives in pieces; a piece without its newline is closed with
    // a space, so the next one still belongs to the same line.
    const bool had_end = raw > 0 && line[raw - 1] == '\n';
    clean_line(line);
    if (!line[0]) continue;
    if (std::strstr(line, "SCHEDULE")) {
      if (found) break;
      copying = std::strstr(line, tag) != nullptr;
      found = copying;
    }
    if (!copying) continue;
    const std::size_t len = std::strlen(line);
    // The 2 covers the separator and the closing zero. A line that does not fit is left out whole.
    if (used + len + 2 > size) continue;
    std::memcpy(kept + used, line, len);
    used += len;
    kept[used++] = had_end ? '\n' : ' ';
  }
  return kept;
}

// Takes the word at the position and moves the position past one separator: in "POLL 1/2" a start
// at 0 gives "POLL" and leaves 5. Two separators in a row give an empty word, and an overlong word
// is cut but skipped entirely.
void Eventos::Sgets(const char* text, std::size_t* position, char (&word)[kWordSize]) {
  word[0] = 0;
  if (!text || !position) {
    log_line("Error de validación en Eventos::Sgets", '?');
    return;
  }
  const std::size_t len = std::strlen(text);
  std::size_t from = *position < len ? *position : len;
  std::size_t end = from;
  while (end < len && text[end] != ' ' && text[end] != '\n') ++end;
  std::size_t n = end - from;
  if (n > kWordSize - 1) n = kWordSize - 1;
  std::memcpy(word, text + from, n);
  word[n] = 0;
  *position = end < len ? end + 1 : len;
}

// Joins the values of all lines with the keyword: "POLL 1/2\nHOLD 5/6\nPOLL 7/8" gives "1/2  7/8"
// for POLL. The double space is harmless, as carga skips runs of spaces. The limit is tested
// before each word, so the last addition may pass it.
std::string Eventos::Valores(const char* text, const char* keyword) {
  std::string result;
  if (!text || !keyword) return result;
  const std::size_t len = std::strlen(text);
  std::size_t pos = 0;
  char word[kWordSize];
  while (pos < len && result.size() < kValueLimit) {
    const std::size_t start = pos;
    Sgets(text, &pos, word);
    if (strcasecmp(word, keyword) != 0) continue;
    // The word was not cut (no keyword is that long), so the line goes on right
    // behind it, unless it ended there.
    std::size_t rest = start + std::strlen(word);
    std::size_t rest_end = rest;
    if (rest < len && text[rest] == ' ') {
      ++rest;
      while (rest < len && text[rest] == ' ') ++rest;
      rest_end = rest;
      while (rest_end < len && text[rest_end] != '\n') ++rest_end;
    }
    std::size_t n = rest_end - rest;
    if (n > kRestLimit) n = kRestLimit;
    if (!result.empty()) result += ' ';
    result.append(text + rest, n);
    result += ' ';
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

// Appends one node per word behind the list's last node. The head must already exist and its own
// text is left alone; repeated calls add to what is there, duplicates included.
void Eventos::carga(const char* values, _PatternNode* list) {
  if (!list) {
    log_line("Error de validación en Eventos::carga(1)", '?');
    return;
  }
  if (!values) {
    log_line("Error de validación en Eventos::carga(2)", '?');
    return;
  }
  _PatternNode* tail = list;
  while (tail->next) tail = tail->next;
  const std::string copy(values, strnlen(values, kCargaLimit));
  std::size_t pos = 0;
  while (pos < copy.size()) {
    while (pos < copy.size() && copy[pos] == ' ') ++pos;
    std::size_t end = pos;
    while (end < copy.size() && copy[end] != ' ') ++end;
    if (end == pos) break;
    _PatternNode* node = new (std::nothrow) _PatternNode{};
    if (!node) fatal_error(GetResource("ERROR_MEM"), 33);
    std::snprintf(node->text, sizeof node->text, "%.*s", static_cast<int>(end - pos),
                  copy.c_str() + pos);
    tail->next = node;
    tail = node;
    pos = end;
  }
}

// Frees the head nodes too, so each list needs a new head before carga can fill it again.
void Eventos::libera() {
  for (_PatternNode** list :
       {&send_to_list, &poll_list, &hold_list, &except_hold_list, &unhold_list,
        &except_unhold_list, &no_route_list, &direct_list, &host_route_list, &hub_route_list,
        &deny_list, &no_route_boss_list})
    free_list(*list);
}
