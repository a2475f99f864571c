// Addresses and address masks as the operator types them, completed from the
// main address for the setup screens.
#pragma once
#include <cstdint>

// Longest address text a record holds.
constexpr int kAddressTextMax = 24;

// The canonical form of a typed address or mask (zone:net/node.point, '*' parts
// kept, the keywords MyZone, MyNet and MyPoints), in a buffer that the next call
// overwrites.
const char* expand_address_mask(const char* text);

// The four parts of a typed address or mask; -1 stands for '*'.
void parse_address_mask(const char* text, std::int16_t& zone, std::int16_t& net,
                        std::int16_t& node, std::int16_t& point);

// The expansion when it may replace what was typed: the typed text is not
// empty, lies within its expansion and the expansion fits a record; else null.
const char* accepted_address(const char* typed);
