/*
 * Keeps two linked lists of route targets in globals, one for netmail and one for file attaches,
 * and answers which target takes an address. Text lines are split into words, normalised, and
 * appended as include or except patterns to a target that is found by address or made on the spot.
 * A lookup starts at the head, where new targets go, so among several matches the target created
 * last wins. Reading further text adds to the lists; after FreeRoutes() target pointers handed out
 * earlier are dangling.
 */
#include "mailer/outbound/routes.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "mailer/core/schedule.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/address.h"
#include "mailer/core/log_fmt.h"
#include "support/lang.h"

_RouteTarget* route_targets = nullptr;
_RouteTarget* files_targets = nullptr;

namespace {

enum class Kind { none, mail, files };

void copy_mask(char (&field)[kRouteMaskSize], const char* text) {
  std::snprintf(field, sizeof field, "%s", text);
}

// The value-initialised target starts with empty pattern chains, so it matches no address until an
// include pattern is appended.
_RouteTarget* create_target(_RouteTarget*& list, const char* address, const char* no_memory) {
  _RouteTarget* t = new (std::nothrow) _RouteTarget{};
  if (!t) {
    log_line(no_memory, '?');
    return nullptr;
  }
  copy_mask(t->address, addr_normalize(address));
  t->next = list;
  list = t;
  // list refers to one of the two globals, so comparing its address tells which trace text fits.
  if (options.route_debug)
    log_fmt('@', &list == &route_targets ? GetResource("CREATINGTARGET")
                                         : GetResource("CREATINGROUTEFILES"),
            t->address);
  return t;
}

void append_pattern(_RoutePattern*& list, const char* pattern, const char* no_memory) {
  if (!pattern || !pattern[0]) return;
  _RoutePattern* p = new (std::nothrow) _RoutePattern{};
  if (!p) {
    log_line(no_memory, '?');
    return;
  }
  copy_mask(p->mask, pattern);
  // Stepping over the links rather than the nodes lets an empty list and a filled one take the
  // same path; duplicates are not looked for.
  _RoutePattern** end = &list;
  while (*end) end = &(*end)->next;
  *end = p;
}

// Expects a normalised address, since the stored ones are; a second line for the same target
// extends it and leaves its place in the list unchanged.
_RouteTarget* find_by_address(_RouteTarget* list, const char* canon) {
  for (_RouteTarget* t = list; t; t = t->next)
    if (strcasecmp(t->address, canon) == 0) return t;
  return nullptr;
}

// Finds or makes the target and appends the pattern, tracing when asked.
void add_to(Kind kind, bool except, const char* target, const char* pattern) {
  char canon_target[kRouteMaskSize];
  copy_mask(canon_target, addr_normalize(target));
  char canon_pattern[kRouteMaskSize];
  copy_mask(canon_pattern, addr_normalize(pattern));
  _RouteTarget*& list = kind == Kind::mail ? route_targets : files_targets;
  _RouteTarget* t = find_by_address(list, canon_target);
  if (!t) t = kind == Kind::mail ? CreateNewRouteTarget(canon_target)
                                 : CreateNewFilesTarget(canon_target);
  if (!t) return;
  if (options.route_debug && kind == Kind::mail)
    log_fmt('@', except ? GetResource("ADDINGEXCEPTTO") : GetResource("ADDINGTOROUTE"),
            canon_pattern, t->address);
  if (options.route_debug && kind == Kind::files)
    log_fmt('@', except ? GetResource("ADDINGEXCEPTFILES") : GetResource("ADDINGTOFILE"),
            canon_pattern, t->address);
  if (except) AddExcSysToTarget(canon_pattern, t);
  else AddSysToTarget(canon_pattern, t);
}

// Excepts outrank includes within one target but do not stop the search: an address excluded from
// the head target can still be taken by a later one.
_RouteTarget* find_in(_RouteTarget* list, const char* address) {
  for (_RouteTarget* t = list; t; t = t->next) {
    bool excluded = false;
    for (const _RoutePattern* p = t->except; p && !excluded; p = p->next)
      excluded = addressm(p->mask, address) != 0;
    if (excluded) continue;
    for (const _RoutePattern* p = t->include; p; p = p->next)
      if (addressm(p->mask, address)) return t;
  }
  return nullptr;
}

void free_patterns(_RoutePattern*& list) {
  while (list) {
    _RoutePattern* next = list->next;
    delete list;
    list = next;
  }
}

// Frees the pattern chains before the target that holds them, and leaves the list null, ready to
// be filled again.
void free_targets(_RouteTarget*& list) {
  while (list) {
    _RouteTarget* next = list->next;
    free_patterns(list->include);
    free_patterns(list->except);
    delete list;
    list = next;
  }
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > pos) words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// A node pattern includes its points.
std::string include_pattern(std::string word) {
  // Only a word that starts with a digit, has a slash and has no dot is widened: 2:5020/100
  // becomes 2:5020/100.*, while 2:5020/100.5 stays as it is. The cast matters because isdigit() is
  // undefined for negative char values.
  if (std::isdigit(static_cast<unsigned char>(word[0])) && word.find('/') != std::string::npos &&
      word.find('.') == std::string::npos)
    word += ".*";
  return word;
}

}  // namespace

_RouteTarget* CreateNewRouteTarget(const char* address) {
  return create_target(route_targets, address, "Out of memory in function CreateNewRouteTarget");
}

_RouteTarget* CreateNewFilesTarget(const char* address) {
  return create_target(files_targets, address, "Out of memory in function CreateNewFilesTarget");
}

void AddSysToTarget(const char* pattern, _RouteTarget* target) {
  if (!target) return;
  append_pattern(target->include, pattern, "Out of memory in function AddSysToTarget");
}

void AddExcSysToTarget(const char* pattern, _RouteTarget* target) {
  if (!target) return;
  append_pattern(target->except, pattern, "Out of memory in function AddExcSysToTarget");
}

void AddSysToRoute(const char* target, const char* pattern) {
  add_to(Kind::mail, false, target, pattern);
}
void AddExcSysToRoute(const char* target, const char* pattern) {
  add_to(Kind::mail, true, target, pattern);
}
void AddSysToFilesRoute(const char* target, const char* pattern) {
  add_to(Kind::files, false, target, pattern);
}
void AddExcSysToFilesRoute(const char* target, const char* pattern) {
  add_to(Kind::files, true, target, pattern);
}

_RouteTarget* FindRouteTarget(const char* address) { return find_in(route_targets, address); }
_RouteTarget* FindFilesTarget(const char* address) { return find_in(files_targets, address); }

void FreeRoutes() {
  free_targets(route_targets);
  free_targets(files_targets);
}

void read_route_lines(const char* text) {
  if (!text) return;
  Kind last = Kind::none;  // the kind of the line just before, when it was a target line
  std::string target;
  const char* p = text;
  while (*p) {
    const char* eol = std::strchr(p, '\n');
    const std::string line(p, eol ? static_cast<std::size_t>(eol - p) : std::strlen(p));
    p = eol ? eol + 1 : p + line.size();

    Kind kind = Kind::none;
    // The keyword must start the line, in upper or lower case; after a leading blank the line
    // counts as an ordinary one.
    if (strncasecmp(line.c_str(), "Route-To", 8) == 0) kind = Kind::mail;
    else if (strncasecmp(line.c_str(), "Route-Files", 11) == 0) kind = Kind::files;

    if (kind != Kind::none) {
      std::vector<std::string> words = words_of(line);
      // Cleared before the length check, so an Except line after a too short line cannot reach the
      // target of an earlier one.
      last = Kind::none;
      if (words.size() < 2) {
        log_line(kind == Kind::mail ? GetResource("SHORTROUTETO") : GetResource("SHORTROUTEFILES"),
                 '?');
        continue;
      }
      target = words[1];
      auto add = kind == Kind::mail ? AddSysToRoute : AddSysToFilesRoute;
      // The target's own mask goes in first; this call also makes the target, so it exists even if
      // the line names no further address.
      add(target.c_str(), target_point_mask(target.c_str()).c_str());
      for (std::size_t i = 2; i < words.size(); ++i)
        add(target.c_str(), include_pattern(words[i]).c_str());
      if (words.size() < 3)
        log_line(kind == Kind::mail ? GetResource("SHORTROUTETO") : GetResource("SHORTROUTE2"), '?');
      last = kind;
      continue;
    }

    if (last != Kind::none && strncasecmp(line.c_str(), "Except", 6) == 0) {
      std::vector<std::string> words = words_of(line);
      auto add = last == Kind::mail ? AddExcSysToRoute : AddExcSysToFilesRoute;
      // These words go in without the .* that include_pattern() adds to a node address.
      for (std::size_t i = 1; i < words.size(); ++i) add(target.c_str(), words[i].c_str());
      if (words.size() < 2)
        log_line(last == Kind::mail ? GetResource("SHORTROUTE") : GetResource("SHORTROUTE3"), '?');
    }
    // Only the line directly after a target line may be its Except line; a second one, or one
    // after an empty line, is ignored.
    last = Kind::none;
  }
}
