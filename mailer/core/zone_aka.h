// The called system's zone decides which of our addresses an outgoing session
// presents: the session driver swaps that AKA in as the main address for the
// session and back after it.
#pragma once

// Makes the first own address (main address first, then the AKAs) in the zone
// of the address text the main address, its domain with it, and logs the
// address used. Nothing changes when none is in that zone; when the main
// address is, only the line is logged.
void use_zone_aka(const char* address);
// Undoes the swap of the last use_zone_aka, when it swapped.
void restore_main_aka();
