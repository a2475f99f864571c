// Where an unsent message goes in the current event: to its destination, to a
// host, hub or boss that collects mail for it, to a route target, or nowhere.
#pragma once
#include <memory>

struct _MsgCacheRecord;

class RouteMemo;

// The target address of the message whose fields the scan restored, canonical,
// in a buffer valid until the next call; "" when it is not sent in this event.
// A crash message to a node that cannot be called loses its crash bit here.
// With a memo, a message that must be decided as one before it is decided
// from there.
const char* route_message(_MsgCacheRecord& msg, RouteMemo* memo = nullptr);

// Looks the address up in the nodelist unless the current node record holds it
// already; true when it may be called (listed or with a manual number, and not
// unpublished). Otherwise the node record is cleared but for the modem's
// maximum speed.
bool target_callable(const char* address);

// The decisions of route_message() for messages that must go alike (the same
// destination, attributes and scan flags, in the same kind of event): a scan
// keeps one, as the lists, the routes and the nodelist stand still through it.
// A message decided from it leaves the node record as it was.
class RouteMemo {
 public:
  RouteMemo();
  ~RouteMemo();
  RouteMemo(const RouteMemo&) = delete;
  RouteMemo& operator=(const RouteMemo&) = delete;

  struct Decisions;
  Decisions* decisions() const { return decisions_.get(); }
  // True the first time the address is given: a target's nodelist entry says the
  // same for every message of the scan.
  bool first_look(const char* target);

 private:
  std::unique_ptr<Decisions> decisions_;
};
