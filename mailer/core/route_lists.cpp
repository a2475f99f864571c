/*
 * Defines the heads of the singly linked routing lists; each starts null, so code that walks one
 * before loading meets an empty list.
 */
#include "mailer/core/route_lists.h"

_PatternNode* send_to_list = nullptr;
_PatternNode* poll_list = nullptr;
_PatternNode* hold_list = nullptr;
_PatternNode* except_hold_list = nullptr;
_PatternNode* unhold_list = nullptr;
_PatternNode* except_unhold_list = nullptr;
_PatternNode* no_route_list = nullptr;
_PatternNode* direct_list = nullptr;
_PatternNode* host_route_list = nullptr;
_PatternNode* hub_route_list = nullptr;
_PatternNode* deny_list = nullptr;
_PatternNode* no_route_boss_list = nullptr;
