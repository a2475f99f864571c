// Route targets: systems that collect netmail ("Route-To") or file attaches
// ("Route-Files") for sets of addresses, as the current event's section of
// ROUTE.QZ gives them.
#pragma once

constexpr int kRouteMaskSize = 25;  // a mask or an address: up to 24 characters

struct _RoutePattern {
  char mask[kRouteMaskSize];  // canonical form or keyword
  _RoutePattern* next;
};

struct _RouteTarget {
  char address[kRouteMaskSize];  // canonical
  _RoutePattern* include;        // routed through this target, in the order given
  _RoutePattern* except;         // excluded from it, in the order given
  _RouteTarget* next;
};

// The mail and the files list; each begins with the target created last.
extern _RouteTarget* route_targets;
extern _RouteTarget* files_targets;

// Find the target by its canonical address (creating it when missing) and append
// the pattern to its include or except list.
void AddSysToRoute(const char* target, const char* pattern);
void AddExcSysToRoute(const char* target, const char* pattern);
void AddSysToFilesRoute(const char* target, const char* pattern);
void AddExcSysToFilesRoute(const char* target, const char* pattern);
// A new empty target at the head of its list; null when memory fails.
_RouteTarget* CreateNewRouteTarget(const char* address);
_RouteTarget* CreateNewFilesTarget(const char* address);
// Append a pattern; nothing for an empty pattern or a missing target.
void AddSysToTarget(const char* pattern, _RouteTarget* target);
void AddExcSysToTarget(const char* pattern, _RouteTarget* target);
// The first target from the head that no except pattern and some include
// pattern match for the canonical address; null when none.
_RouteTarget* FindRouteTarget(const char* address);
_RouteTarget* FindFilesTarget(const char* address);
// Frees both lists with all their patterns.
void FreeRoutes();

// Hands every "Route-To" and "Route-Files" line of an event's section, with the
// "Except" line that may follow each, to the operations above.
void read_route_lines(const char* text);
