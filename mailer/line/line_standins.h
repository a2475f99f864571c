// STAND-INS for routines that other work owns and that have not landed yet: the
// keyboard, the nodelist look-up, the daily statistics and the session driver.
// Each does the least its callers need; when the real one lands, its callers
// switch to it and the stand-in goes.
#pragma once
#include <cstdint>
#include <vector>

#include "mailer/outbound/node_record.h"

namespace standin {

// Canonical addresses the nodelist stand-in finds, blank-separated.
extern char listed_addresses[256];
// Nodelist entries the stand-in finds with their fields (phone, flags, speed,
// hub), matched by zone, net, node and point. A system found either way becomes
// the current node record with the address as given; otherwise the record is
// cleared.
extern std::vector<_NodeRecord> phone_book;

// Routines of other work.
// A waiting operator key, taken; 0 when none.
int operator_key();
int get_phone(const char* address, char* dial, int translate);
int answer_session();
void count_mail_call();
void count_human_call();

}  // namespace standin
