// Network addresses as text: the canonical form zone:net/node.point, completion of
// partial addresses from the main address, address masks with wildcards and
// keywords, and the test for one of the system's own addresses.
#pragma once
#include <cstddef>

struct _PatternNode;

// Room for any result of addr_complete.
constexpr std::size_t kAddrTextSize = 160;

// Canonical form in one buffer shared by all callers (valid until the next call);
// "" when the text cannot be an address; keywords come back as "MyZone", "MyNet",
// "MyPoints".
const char* addr_normalize(const char* text);
// The completed zone:net/node.point form of the text; out holds kAddrTextSize bytes.
void addr_complete(const char* text, char* out);
// What the operator typed where one system is asked for.
enum class TypedAddress { address, name, invalid };
// An address when the completed text's zone, net, node and point are all
// numbers of at most 16 bits (out, kAddrTextSize bytes, then holds the canonical
// form); a name when the text cannot be meant as an address (it starts with
// neither a digit nor a separator); invalid otherwise. Blanks around the text do
// not count. A text with a part that is no number is never completed into the
// address of another system.
TypedAddress addr_typed(const char* text, char* out);
// 1 when the address matches the mask, 0 otherwise or when either is missing.
int addressm(const char* mask, const char* address);
int addr_in_mypoints(const char* address);
int addr_in_mynet(const char* address);
int addr_in_myzone(const char* address);
// 1 when the canonical form of the address matches any mask of the list.
int addr_in_list(const char* address, const _PatternNode* list);
// 1 when the canonical address equals (without regard to case) the canonical form
// of one of the system's own addresses.
int addr_is_mine(const char* address);
