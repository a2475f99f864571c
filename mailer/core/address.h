// Network addresses as text: the canonical form zone:net/node.point, completion of
// partial addresses from the main address, address masks with wildcards and
// keywords, and the test for one of the system's own addresses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct _PatternNode;

// Room for any result of addr_complete.
constexpr std::size_t kAddrTextSize = 160;
// Longest domain kept after an address, with its NUL.
constexpr std::size_t kAddrDomainSize = 41;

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
// 1 when the address is one of the system's own addresses: compared as numbers
// when it parses, else its text equals (without regard to case) the canonical
// form of one of them.
int addr_is_mine(const char* address);

// An address as numbers, the one form in which addresses from a remote are
// compared: spellings of one address give the same numbers.
struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  char domain[kAddrDomainSize] = {};  // without the '@'; "" when none was given
};

// Parses zone:net/node with an optional .point and an optional @domain (letters,
// digits and ".-_"). Each part is a number of 0-65535, leading zeros allowed; an
// empty part, a value over 65535, a missing part or anything else makes it false.
bool addr_parse(std::string_view text, NetAddress& out);
// Zone, net, node and point equal; the domain does not count.
bool addr_same(const NetAddress& a, const NetAddress& b);
// Both texts parse and give the same address.
bool addr_same_text(const char* a, const char* b);
// Room for zone:net/node.point of 16-bit numbers with its NUL.
constexpr std::size_t kAddrNumbersSize = 24;
// zone:net/node, then .point (unless it is 0 and point_always is false), written
// into out without a format to read: the unpack and the scan ask it per message.
const char* addr_numbers(const NetAddress& a, bool point_always,
                         char (&out)[kAddrNumbersSize]);
// zone:net/node, then .point unless it is 0, then @domain when asked for and known.
std::string addr_format(const NetAddress& a, bool with_domain);
// One of the system's own addresses.
bool addr_is_mine(const NetAddress& a);
