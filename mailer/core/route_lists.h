#pragma once
#include "mailer/core/pattern_node.h"

// Routing lists of the current event, filled from the keywords of its section
// of ROUTE.QZ. Each begins with a node of empty text, which matches no address;
// the send-to list drops it when it got entries. Null without ROUTE.QZ.
extern _PatternNode* send_to_list;         // SCHEDULE, SEND-TO, POLL
extern _PatternNode* poll_list;            // POLL
extern _PatternNode* hold_list;            // HOLD
extern _PatternNode* except_hold_list;     // EXCEPT-HOLD
extern _PatternNode* unhold_list;          // UNHOLD
extern _PatternNode* except_unhold_list;   // EXCEPT-UNHOLD
extern _PatternNode* no_route_list;        // NO-ROUTE
extern _PatternNode* direct_list;          // DIRECT
extern _PatternNode* host_route_list;      // HOST-ROUTE
extern _PatternNode* hub_route_list;       // HUB-ROUTE
extern _PatternNode* deny_list;            // DENY, IGNORE
extern _PatternNode* no_route_boss_list;   // NO-ROUTE-BOSS
