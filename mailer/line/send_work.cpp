// Sending what is queued for one node, and booking what went out: the stored
// messages are marked sent or deleted, sent files are emptied or deleted as their
// entries ask, and the task is deleted or kept on hold for what is left.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mailer/core/config.h"
#include "mailer/core/log.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/session_transfer.h"
#include "mailer/line/zmodem.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/pack.h"
#include "mailer/outbound/request_file.h"
#include "mailer/outbound/sent_journal.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

// True when the message the entry names still goes where the task's entry was
// queued for: its number may have been given to another message meanwhile.
bool still_addressed(std::FILE* f, const _Task& task, const _TaskEntry& entry) {
  _MsgHeader header;
  return msg_read_header(f, &header) == 1 &&
         msg_addressed_to(header, entry_destination(task, entry));
}

// Sets Sent on a stored message, or deletes it when it is to be killed once sent.
// False when the message cannot be opened.
bool set_sent(const std::string& path) {
  plat::FilePtr f(plat::fopen_ci(path, "r+b"));
  if (!f) return false;
  _MsgHeader header;
  if (std::fread(&header, sizeof header, 1, f.get()) != 1) return true;
  header.attr = static_cast<std::uint16_t>(header.attr | MSG_SENT);
  if (header.attr & MSG_KILL) {
    f.reset();
    plat::unlink_ci(path);
    return true;
  }
  std::fseek(f.get(), 0, SEEK_SET);
  std::fwrite(&header, sizeof header, 1, f.get());
  return true;
}

std::uint16_t stored_attributes(std::FILE* f) {
  _MsgHeader header;
  if (std::fread(&header, sizeof header, 1, f) != 1) return 0;
  return header.attr;
}

enum class Attacher { unsent, gone, not_ours };

// Whether the message that attached a file is still there, unsent and addressed
// where the file goes: the task list may be older than another line's session
// with the node, which sent the file with its message, or than a new message that
// took the number. Only a message written here sends (or empties, or deletes) a
// file of this system: one that came in from another system never.
Attacher attaching_message(const _Task& task, const _TaskEntry& file) {
  char path[128];
  std::snprintf(path, sizeof path, "%s%u.MSG", cfg.netmail_dir,
                static_cast<unsigned>(file.attached_by));
  plat::FilePtr f(plat::fopen_ci(path, "rb"));
  if (!f) return Attacher::gone;
  const std::uint16_t attr = stored_attributes(f.get());
  if (!msg_attaches_files(attr)) return Attacher::not_ours;
  if ((attr & MSG_SENT) || !still_addressed(f.get(), task, file)) return Attacher::gone;
  return Attacher::unsent;
}

// A message booked as sent leaves the task, also when it was killed once sent.
void take_off_task(_Task& task, std::uint32_t number) {
  for (_TaskEntry* e = task.messages.Head(); e; e = e->next) {
    if (e->number != number) continue;
    task.messages.Remove(e);
    return;
  }
}

void hold_task() {
  tasks->SetFlags(TASK_HOLD);
  tasks->ClearFlags(TASK_POLL | TASK_TIMED | TASK_CRASH);
  tasks->SetNotBefore(0);
}

// A broken session leaves the rest of the task queued for the next call.
int broke_off() {
  send_file(nullptr, PROTO_END_BATCH);
  tasks->TouchAttempt();
  return 0;
}

// A file named without a directory lies in the session inbound directory.
std::string file_to_send(const char* name) {
  if (std::strchr(name, '\\') || std::strchr(name, '/')) return name;
  return std::string(receive_directory) + name;
}

}  // namespace

void mark_packed_messages_sent() {
  _Task* task = tasks ? tasks->Current() : nullptr;
  if (!task) return;
  for (_TaskEntry* e = task->messages.Head(); e;) {
    _TaskEntry* next = e->next;
    // The packer leaves held mail out of the packet on a call we placed; it waits
    // for the remote to call and must not be booked as sent.
    if (session_direction == 1 && e->hold) {
      e = next;
      continue;
    }
    const std::string path = std::string(cfg.netmail_dir) + e->name.get() + ".MSG";
    plat::FilePtr f(plat::fopen_ci(path, "r+b"));
    if (!f) {
      e = next;
      continue;
    }
    // A file attach is marked by its last file.
    if (msg_attaches_files(stored_attributes(f.get()))) {
      e = next;
      continue;
    }
    // Another message under the same number is not this task's to book.
    if (!still_addressed(f.get(), *task, *e)) {
      task->messages.Remove(e);
      e = next;
      continue;
    }
    f.reset();
    task->messages.Remove(e);
    set_sent(path);
    e = next;
  }
}

void mark_msg_sent(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%d", number);
  char path[128];
  std::snprintf(path, sizeof path, "%s%d.msg", cfg.netmail_dir, number);
  if (_Task* task = tasks ? tasks->Current() : nullptr) {
    for (_TaskEntry* e = task->messages.Head(); e; e = e->next) {
      if (e->number != static_cast<std::uint32_t>(number)) continue;
      plat::FilePtr f(plat::fopen_ci(path, "rb"));
      if (f && !still_addressed(f.get(), *task, *e)) {
        task->messages.Remove(e);
        return;
      }
      break;
    }
  }
  if (tasks) tasks->RemoveMessage(name);
  set_sent(path);
}

void truncate_after_send(const char* path) {
  if (!path || !*path) return;
  plat::FilePtr f(plat::fopen_ci(path, "wb"));
  if (f)
    log_fmt('-', GetResource("TRUNCATING"), path);
  else
    log_fmt('?', GetResource("UNABLETRUNC"), path, plat::path_error(path).c_str());
}

int send_work() {
  _Task* task = tasks ? tasks->Current() : nullptr;
  if (!task) return 0;
  const char protocol = remote.protocol;

  // Netmail.
  if (const char* packet = pack_netmail()) {
    int r = SEND_OK;
    if (*packet) {
      const std::string path = packet;
      r = send_file(path.c_str(), protocol);
      // One rename books the whole packet, whatever stops us after it.
      if (r == SEND_OK && journal_confirm(path)) {
        std::vector<std::uint32_t> booked;
        journal_finish(path, &booked);
        for (std::uint32_t n : booked) take_off_task(*task, n);
      } else {
        journal_drop(path);
      }
    }
    if (r == SEND_SESSION_BROKEN) return broke_off();
    if (r == SEND_OK) mark_packed_messages_sent();
  }

  // Requests.
  if (const char* made = build_request_file()) {
    const std::string path = made;
    int r = send_file(path.c_str(), protocol);
    if (r == SEND_SESSION_BROKEN) {
      log_line(GetResource("BADREQTRX"), '-');
      broke_off();
      plat::unlink_ci(path);
      return 0;
    }
    plat::unlink_ci(path);
    task->requests.Clear();
  }

  // Files, from the first entry; held ones stay queued on a call we placed.
  for (long i = 0; _TaskEntry* e = task->files.At(i);) {
    if (session_direction == 1 && e->hold) {
      ++i;
      continue;
    }
    if (e->attached_by) {
      const Attacher by = attaching_message(*task, *e);
      if (by == Attacher::gone) log_fmt('-', "%s already sent", e->name.get());
      if (by == Attacher::not_ours)
        log_fmt('?', "%s not sent: message %u was not written here", e->name.get(),
                static_cast<unsigned>(e->attached_by));
      if (by != Attacher::unsent) {
        task->files.Remove(e);
        continue;
      }
    }
    int r = SEND_OK;
    const std::string path = e->name && e->name[0] ? file_to_send(e->name.get()) : std::string();
    if (!path.empty()) r = send_file(path.c_str(), protocol);
    if (r == SEND_SESSION_BROKEN) {
      log_line(GetResource("FILETRXERROR"), '-');
      tasks->ResetPendingCounts();
      return broke_off();
    }
    // Only a file that went out (or that the remote already had) is booked: one
    // that could not be opened is neither deleted nor counted for its message.
    if (r == SEND_OK) {
      if (e->after_sending == 2)
        plat::unlink_ci(path);
      else if (e->after_sending == 1)
        truncate_after_send(path.c_str());
      task->files_cursor = static_cast<std::uint16_t>(i);
      tasks->FileSent();
    }
    task->files.Remove(e);
  }

  if (task->files.Count() || task->messages.Count() || task->requests.Count())
    hold_task();
  else
    tasks->DeleteCurrent();
  return 1;
}
