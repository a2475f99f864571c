// Network addresses as text.
#pragma once

// The canonical zone:net/node.point text of an address, completed from the main
// address; "MyZone", "MyNet", "MyPoints" for the keywords; "" when the text
// cannot be an address. One static buffer shared by all callers.
const char* addr_normalize(const char* text);
