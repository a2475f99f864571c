// What moves between the handshake and the hang-up: everything the remote sends
// is received into the session inbound directory and listed in FILEINFO; the work
// queued for a node (a netmail packet made on the spot, a request file, attached
// and queued files) is sent, and the stored messages and the queue are brought up
// to date.
#pragma once

// Protocol letters besides the remote record's: raw sending, and the end of a
// sending batch.
constexpr char PROTO_ZMODEM = 'Z';
constexpr char PROTO_RAW = 'A';
constexpr char PROTO_END_BATCH = '@';

// Results of send_file besides the sender's own.
enum { SEND_OK = 0, SEND_NOT_SENT = 1, SEND_SESSION_BROKEN = 2, SEND_NOT_OPENED = 3 };

// Receives a batch with the protocol: the receiver's result, 0 when the letter
// has no engine.
int receive_files(char protocol);
// Sends one file of a batch. A null or empty path ends the sending half; the
// letter '@' ends the batch. 0 sent (or skipped by the remote), 2 the session
// cannot go on, other values: the file did not go out.
int send_file(const char* path, char protocol);
// Sends the cursor task's work: 1 it went out (fully or partly), 0 the session
// broke off.
int send_work();
// The file to the line as it is, without protocol: 1 sent, 0 not opened.
int send_raw_file(const char* path);
// The messages packed for the cursor task: marked sent (or deleted) and taken off
// the task, except file attaches, which their files mark.
void mark_packed_messages_sent();
// One message whose attached files have all gone out.
void mark_msg_sent(int number);
// Empties a sent file.
void truncate_after_send(const char* path);
// Deletes this line's FILEINFO.
void delete_fileinfo();
// The path of this line's FILEINFO.
const char* fileinfo_path();
