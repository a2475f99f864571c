// The remote's file requests in an answered session: the request file it sent
// for one of our addresses is checked against the permission, the policy, the
// event and the connect rate, each name is resolved through the magic names and
// the request directories within the limits, the files found are queued for
// sending, and every refusal goes back to the remote in a netmail reply.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_set>

// A refusal, in order.
struct _FreqReplyEntry {
  _FreqReplyEntry* next = nullptr;
  char name[129] = "";
  char reason[81] = "";
};

// A file accepted for sending, in order.
struct _SendQueueEntry {
  _SendQueueEntry* next = nullptr;
  char path[128] = "";
};

// The queue of requested files (the session driver sends and frees it).
extern _SendQueueEntry* requested_files;
extern _FreqReplyEntry* failure_replies;

// Running totals of one request.
struct _FreqTotals {
  long seconds = 0;
  long bytes = 0;
  int count = 0;
  std::time_t deadline = 0;                 // processing stops here (0: no deadline)
  std::unordered_set<std::string> queued;  // paths queued, each sent once
  int wrong_passwords = 0;                  // request lines that guessed wrong
};

// Lines with a wrong password after which no protected file is served in the session.
constexpr int kWrongPasswordsMost = 3;

// Names served from one request at least, and at most (a higher file limit raises it).
constexpr int kRequestNames = 100;
constexpr int kRequestNamesMost = 999;
// Refusals listed in one reply at most.
constexpr int kReplyEntriesMost = kRequestNamesMost + 25;
// Seconds the search may take when no transfer-minutes limit is set.
constexpr long kRequestSeconds = 300;

// True once the request's deadline has passed or the carrier has gone.
bool freq_must_stop(const _FreqTotals& totals);

// One line of a request file or of a control list, into line (at most size - 1
// characters, NUL-ended): a NUL byte ends the line's text, and the rest of a
// longer line is dropped, neither ever reaching into the next line. False at the
// end of the file.
bool read_text_line(std::FILE* f, char* line, std::size_t size);

// Serves the remote's request; 0.
int process_file_requests();
// The received request file for one of our own addresses, or null (static buffer).
const char* find_request_file(const char* own_address);
// Resolves one requested name; the totals grow with every accepted file.
void process_request_line(const char* name, const char* password, const char* addresses,
                          _FreqTotals& totals);
// The name as it may be logged and replied: control bytes of either set (C0, DEL,
// C1) left out; other bytes above 0x7F are letters of the remote's code page.
void clean_request_name(char* dest, std::size_t size, const char* name);
void add_failure_reply(const char* name, const char* reason);
// Writes the refusals as a netmail message to the remote and queues it.
void write_failure_reply(const char* addresses);
void queue_requested_file(const char* path);
void free_requested_files();
void free_failure_replies();
// 1 when one of the remote's addresses is in the VIP request list.
int vip_freq_allowed();
// 0 starts, 1 sends a NUL to the line when 10 seconds have passed since the last.
void freq_keep_alive(int mode);
// Seconds the bytes take at the connect rate.
long transfer_seconds(long bytes);
