// STAND-INS for routines that other work owns and that have not landed yet: the
// keyboard, the nodelist look-up, the daily statistics, the ring sound, the
// bulletin-board and fax hand-offs, the FTS-0006 answer, the calling-side
// handshake, the program runner and the zone-AKA swap, the chat of terminal mode
// and the external request processor.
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
int esc_pressed();
// A waiting operator key, taken; 0 when none.
int operator_key();
int get_phone(const char* address, char* dial, int translate);
int fts6_session(int role);
void count_mail_call();
void count_human_call();
void sound_ring();
void write_dobbs();
int run_bbs();
void write_dofax();
int run_fax();

// Calling-side handshake: wakes the answering system, waits for its EMSI request
// and runs the EMSI calling side (FTS-0006 is not offered); nonzero accepted.
int call_handshake();
// Program runner: nothing is started; the command is kept.
extern char last_program[256];
void run_program(const char* command, int unused, int background, int flags);
// The zone-AKA swap around a placed call: the main address stays as it is.
void use_zone_aka(const char* address);
void restore_main_aka();
// Terminal mode in its chat form after a session: no chat; 1.
int terminal_mode(int mode);
// External request processor: nothing is run.
void call_request_processor();

}  // namespace standin
