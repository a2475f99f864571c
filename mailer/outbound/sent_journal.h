// The messages of a packet on its way out. Before the packet goes, a journal
// beside it names the messages it holds; when the remote confirms the packet,
// one rename records it, and the booking of the messages as sent is finished
// from the journal, also by a restart after a kill.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mailer/outbound/msg.h"

struct _Task;
struct _TaskEntry;

// A packed message and the system it was packed for.
struct PackedMessage {
  std::uint32_t number = 0;
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

// The journal of a packet not yet confirmed ("XXXXXXXX.QZO") and of a confirmed
// one ("XXXXXXXX.QZS"), beside "XXXXXXXX.PKT".
std::string journal_path(const std::string& packet, bool confirmed);

// Writes the journal of the packet, whole. False when it cannot be written: the
// packet must not go out then.
bool journal_write(const std::string& packet, const std::vector<PackedMessage>& messages);

// The remote has the packet: records it in one rename. False when that failed.
bool journal_confirm(const std::string& packet);

// The packet did not go out: the packet and its journal go, nothing is booked.
void journal_drop(const std::string& packet);

// Books the messages of the packet's confirmed journal as sent (deleted when to
// be killed once sent) and removes the packet and the journal. The numbers booked
// are added to booked when it is given.
void journal_finish(const std::string& packet, std::vector<std::uint32_t>* booked = nullptr);

// Clears up after a run that stopped: this line's confirmed packets are booked,
// its unconfirmed ones removed unsent, and the packets this system made that
// have no journal and that no running program holds are removed (only those for
// node, when given). Without node (at start-up) journals cut while they were
// written go too.
void journal_recover(const PackedMessage* node = nullptr);

// The address a queued message or an attached file is to go to, as numbers: the
// one the scan recorded for it, else the task's own.
PackedMessage entry_destination(const _Task& task, const _TaskEntry& entry);

// True when the stored message (read with msg_read_header) is addressed to dest.
// A message number is reused once its message is gone, so a task list older than
// the netmail folder may name another system's message.
bool msg_addressed_to(const _MsgHeader& header, const PackedMessage& dest);
