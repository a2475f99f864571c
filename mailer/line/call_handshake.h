// The calling side's first minute on a new connection: wakes the answering
// system, lets its banner pass, offers the handshakes that the configuration and
// the called node allow, and runs the one the remote answers.
#pragma once
#include <string>

// The offer for the called node (the remote record's addresses): the EMSI
// inquiries, then YOOHOO or TSYNC, then a second TSYNC, as allowed.
std::string call_offer();

// The EMSI or FTS-0006 calling side's result (nonzero: the remote was accepted),
// or 0.
int call_handshake();
