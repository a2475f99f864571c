// The display form of an address list on screens and in the session records.
#pragma once

// The first address of a blank-separated list, with a ".0" point cut off; in a
// static buffer valid until the next call.
const char* short_address(const char* list);
