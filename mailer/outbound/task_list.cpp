/*
 * Keeps the tasks in a linked list and works on one of them, current_, which Find, NewTask, the
 * walks and PickNextCall set; without it the entry and mark methods change nothing and return
 * null, 0 or -1. Texts are split into words, and each word becomes an entry at the head of one of
 * the task's three lists. Each list has a cursor that is an index, looked up from the head at each
 * use, so adding or removing entries shifts what it names. FileSent links a file to its message by
 * number and counts the message down until it is reported as sent.
 */
#include "mailer/outbound/task_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
#include "mailer/core/address.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"

TaskList* tasks = nullptr;

namespace {

constexpr std::size_t kAddressChars = 24;
constexpr int kMinutesPerDay = 1440;

const char* name_of(const _TaskEntry* e) { return e ? e->name.get() : nullptr; }

bool is_blank(char c) { return c == ' '; }

// An entry with an owned copy of one word; null when memory ran out.
_TaskEntry* make_entry(const char* word, std::size_t len) {
  auto* e = new (std::nothrow) _TaskEntry;
  if (!e) return nullptr;
  e->name.reset(new (std::nothrow) char[len + 1]);
  if (!e->name) {
    delete e;
    return nullptr;
  }
  std::memcpy(e->name.get(), word, len);
  e->name[len] = 0;
  // The number ends at the first non-digit: "12" gives 12, a path that starts with a letter gives
  // 0.
  e->number = static_cast<std::uint32_t>(std::strtoul(e->name.get(), nullptr, 10));
  return e;
}

// Both ends of the window lie outside it; without a window only minute 0 is.
bool window_open(const _Task& t, int minute) {
  const long m = minute;
  const long start = t.window_start;
  const long end = t.window_end;
  if (start < end) return start < m && m < end;
  // A window over midnight lands here: with 1320 to 360, minute 1380 passes the first test and 300
  // the second, while 720 fails both.
  return m > start || m < end;
}

}  // namespace

const char* next_file_name(const char* text, std::string_view& name, const char* blanks) {
  // strchr also finds the closing zero of blanks, so without the test of c the skipping loop would
  // run past the end of the text.
  const auto blank = [blanks](char c) { return c && std::strchr(blanks, c); };
  const char* p = text;
  if (!p) return nullptr;
  while (blank(*p)) ++p;
  if (!*p) return nullptr;
  if (*p == '"') {
    for (const char* q = p + 1; (q = std::strchr(q, '"')); ++q) {
      // A quote closes the name only before a blank or the end: in "a"b c" d the one after a is
      // passed over and the name is a"b c.
      if (q[1] && !blank(q[1])) continue;
      name = std::string_view(p + 1, static_cast<std::size_t>(q - p - 1));
      return q + 1;
    }
  }
  // Unquoted, or a quote that is never closed: up to the next blank.
  const char* end = p;
  while (*end && !blank(*end)) ++end;
  // An unclosed quote stays part of the name: "abc def gives "abc and then def.
  name = std::string_view(p, static_cast<std::size_t>(end - p));
  return end;
}

std::string file_list_word(const char* name) {
  if (!name) return "";
  // A leading quote needs wrapping too, or next_file_name would take it for an opening one. Tabs
  // count because a caller may name them among its blanks.
  if (!std::strchr(name, ' ') && !std::strchr(name, '\t') && name[0] != '"') return name;
  return std::string("\"") + name + "\"";
}

_TaskEntry* _EntryList::At(long index) const {
  // requests_cursor rests at -1 after a backward walk, and the walk relies on getting null for it.
  if (index < 0) return nullptr;
  _TaskEntry* e = head_;
  while (e && index-- > 0) e = e->next;
  return e;
}

// The list takes ownership. Former entries move up one index, so a cursor above 0 now names the
// neighbour toward the head of the entry it named before.
void _EntryList::PushFront(_TaskEntry* entry) {
  entry->previous = nullptr;
  entry->next = head_;
  if (head_) head_->previous = entry;
  else tail_ = entry;
  head_ = entry;
  ++count_;
}

// The entry must belong to this list, as its ends and count are corrected here. It is freed on
// return, so a caller that walks on has to read next beforehand.
void _EntryList::Remove(_TaskEntry* entry) {
  if (entry->previous) entry->previous->next = entry->next;
  else head_ = entry->next;
  if (entry->next) entry->next->previous = entry->previous;
  else tail_ = entry->previous;
  --count_;
  delete entry;
}

void _EntryList::Clear() {
  while (head_) Remove(head_);
}

_Task* TaskList::Find(const char* address, int create) {
  char canon[kAddrTextSize];
  std::snprintf(canon, sizeof canon, "%s", addr_normalize(address));
  // Stored addresses are cut to 24 characters; compare the same way.
  canon[kAddressChars] = 0;
  // An address is its numbers: another spelling of them finds the same task.
  NetAddress wanted;
  // When the wanted address does not parse, the comparison falls back to the text, ignoring case;
  // when it does, a stored address that does not parse cannot match.
  const bool numeric = addr_parse(canon, wanted);
  for (_Task* t = head_; t; t = t->next) {
    NetAddress held;
    const bool same = numeric ? addr_parse(t->address, held) && addr_same(held, wanted)
                              : strcasecmp(t->address, canon) == 0;
    if (same) {
      current_ = t;
      return t;
    }
  }
  // A miss leaves the cursor on the former task, so callers must test the result and not
  // Current().
  if (!create) return nullptr;
  return NewTask(canon);
}

// Does not look for an existing task of the same address; going through Find with create avoids a
// second one.
_Task* TaskList::NewTask(const char* canonical_address) {
  if (!canonical_address || !*canonical_address) return nullptr;
  auto* t = new (std::nothrow) _Task;
  if (!t) return nullptr;
  std::snprintf(t->address, kAddressChars + 1, "%s", canonical_address);
  // A new task counts as just attempted, so PickNextCall prefers those whose last attempt lies
  // further back.
  t->last_attempt = plat::clock().epoch();
  t->next = head_;
  if (head_) head_->previous = t;
  head_ = t;
  current_ = t;
  return t;
}

_Task* TaskList::First() {
  current_ = head_;
  return current_;
}

// Past the last task the cursor becomes null and stays so until another method sets it.
_Task* TaskList::Next() {
  if (current_) current_ = current_->next;
  return current_;
}

_Task* TaskList::NextPointTask(const char* node_address) {
  NetAddress boss;
  if (!node_address || !addr_parse(addr_normalize(node_address), boss) || boss.point != 0)
    return nullptr;
  // The search goes on after the last match, whichever node that was for, so ResetPointTask must
  // come before a walk for another node. Tasks added during the walk go to the head and are not
  // met.
  _Task* t = point_task_ ? point_task_->next : head_;
  for (; t; t = t->next) {
    NetAddress a;
    if (!addr_parse(t->address, a) || a.point == 0) continue;
    if (a.zone == boss.zone && a.net == boss.net && a.node == boss.node) {
      current_ = point_task_ = t;
      return t;
    }
  }
  return nullptr;
}

int TaskList::AddEntries(_EntryList& list, const char* words, bool quoted,
                         std::uint8_t after_sending, std::uint32_t size, std::uint32_t pending,
                         std::uint32_t hold) {
  // An empty text gives 0, while one of blanks only gives 1 with nothing added.
  if (!current_ || !words || !*words) return 0;
  const char* p = words;
  std::string_view word;
  for (;;) {
    // Only file names may be quoted; in message numbers and requests a quote is an ordinary
    // character.
    if (quoted) {
      p = next_file_name(p, word);
      if (!p) return 1;
    } else {
      while (is_blank(*p)) ++p;
      if (!*p) return 1;
      const char* end = p;
      while (*end && !is_blank(*end)) ++end;
      word = std::string_view(p, static_cast<std::size_t>(end - p));
      p = end;
    }
    if (word.empty()) continue;  // "" names no file
    _TaskEntry* e = make_entry(word.data(), word.size());
    // The words before this one stay in the list, so a 0 can mean a partly added text.
    if (!e) return 0;
    e->size = size;
    e->after_sending = after_sending;
    e->hold = hold;
    // For a message this is a count of files, for a file the number of its message. Only pending
    // is counted down later; pending_at_start keeps the value ResetPendingCounts puts back.
    e->pending = e->pending_at_start = e->attached_by = pending;
    // Head insertion turns the order round: adding "a b" leaves b before a.
    list.PushFront(e);
  }
}

int TaskList::AddFile(const char* names, std::uint8_t after_sending,
                      std::uint32_t message_number, std::uint32_t hold) {
  return current_ ? AddEntries(current_->files, names, true, after_sending, 0, message_number, hold)
                  : 0;
}

int TaskList::AddMessage(const char* numbers, std::uint32_t size, std::uint32_t pending_files,
                         std::uint32_t hold) {
  return current_ ? AddEntries(current_->messages, numbers, false, 0, size, pending_files, hold)
                  : 0;
}

int TaskList::AddRequest(const char* names, std::uint32_t hold) {
  return current_ ? AddEntries(current_->requests, names, false, 0, 0, 0, hold) : 0;
}

// Removes just the first match from the head, the one added last, ignoring case. It must return at
// once, since the entry the loop stands on is freed.
int TaskList::RemoveEntry(_EntryList& list, const char* name) {
  if (!name || !*name) return 0;
  for (_TaskEntry* e = list.Head(); e; e = e->next) {
    if (strcasecmp(e->name.get(), name) == 0) {
      list.Remove(e);
      return 1;
    }
  }
  return 0;
}

int TaskList::RemoveFile(const char* name) {
  return current_ ? RemoveEntry(current_->files, name) : 0;
}
int TaskList::RemoveMessage(const char* name) {
  return current_ ? RemoveEntry(current_->messages, name) : 0;
}
int TaskList::RemoveRequest(const char* name) {
  return current_ ? RemoveEntry(current_->requests, name) : 0;
}

// Call it once per file sent, before NextFileName moves the cursor. It gives 0 for a file without
// a message, or when the message is not in this task or has nothing pending.
int TaskList::FileSent() {
  if (!current_) return 0;
  const _TaskEntry* file = current_->files.At(current_->files_cursor);
  if (!file || file->pending == 0) return 0;
  for (_TaskEntry* m = current_->messages.Head(); m; m = m->next) {
    if (m->number != file->pending) continue;
    // At 0 a further count-down would wrap to a huge number, and the message would not be reported
    // twice either.
    if (m->pending == 0) return 0;
    // With two files attached, the first call leaves 1 and the second reaches 0 and reports the
    // message.
    if (--m->pending == 0) up_calls.mark_msg_sent(static_cast<int>(m->number));
    return 1;
  }
  return 0;
}

// For sending the files over again from the start; a report already made by FileSent is not taken
// back.
void TaskList::ResetPendingCounts() {
  if (!current_) return;
  for (_TaskEntry* m = current_->messages.Head(); m; m = m->next) m->pending = m->pending_at_start;
}

const char* TaskList::ResetFiles() {
  if (!current_) return nullptr;
  current_->files_cursor = 0;
  return name_of(current_->files.Head());
}

const char* TaskList::ResetMessages() {
  if (!current_) return nullptr;
  current_->messages_cursor = 0;
  return name_of(current_->messages.Head());
}

// The index moves on even past the end, where the name is null. Removing the entry at the cursor
// brings the following one to the same index, so a step after that would skip it.
const char* TaskList::NextFileName() {
  if (!current_) return nullptr;
  ++current_->files_cursor;
  return name_of(current_->files.At(current_->files_cursor));
}

const char* TaskList::NextMessageName() {
  if (!current_) return nullptr;
  ++current_->messages_cursor;
  return name_of(current_->messages.At(current_->messages_cursor));
}

const char* TaskList::CurrentFileName() const {
  return current_ ? name_of(current_->files.At(current_->files_cursor)) : nullptr;
}
const char* TaskList::CurrentMessageName() const {
  return current_ ? name_of(current_->messages.At(current_->messages_cursor)) : nullptr;
}
const char* TaskList::CurrentRequestName() const {
  return current_ ? name_of(current_->requests.At(current_->requests_cursor)) : nullptr;
}
const char* TaskList::FirstFileName() const {
  return current_ ? name_of(current_->files.Head()) : nullptr;
}
const char* TaskList::FirstMessageName() const {
  return current_ ? name_of(current_->messages.Head()) : nullptr;
}
const char* TaskList::FirstRequestName() const {
  return current_ ? name_of(current_->requests.Head()) : nullptr;
}

std::uint32_t TaskList::FirstMessageSize() const {
  const _TaskEntry* e = current_ ? current_->messages.Head() : nullptr;
  return e ? e->size : 0;
}

std::uint8_t TaskList::FirstFileSentFlags() const {
  const _TaskEntry* e = current_ ? current_->files.Head() : nullptr;
  return e ? e->after_sending : 0;
}

std::uint32_t TaskList::FileHoldFlag() const {
  const _TaskEntry* e = current_ ? current_->files.At(current_->files_cursor) : nullptr;
  return e ? e->hold : 0;
}
std::uint32_t TaskList::MessageHoldFlag() const {
  const _TaskEntry* e = current_ ? current_->messages.At(current_->messages_cursor) : nullptr;
  return e ? e->hold : 0;
}
std::uint32_t TaskList::RequestHoldFlag() const {
  const _TaskEntry* e = current_ ? current_->requests.At(current_->requests_cursor) : nullptr;
  return e ? e->hold : 0;
}

const char* TaskList::ResetRequests() {
  if (!current_) return nullptr;
  current_->requests_cursor = 0;
  return name_of(current_->requests.Head());
}

// The tail holds the oldest entry, so walking from here with PrevRequestName gives the requests in
// the order they were added. An empty list sets the cursor to -1.
const char* TaskList::LastRequest() {
  if (!current_) return nullptr;
  current_->requests_cursor = current_->requests.Count() - 1;
  return name_of(current_->requests.Tail());
}

const char* TaskList::PrevRequestName() {
  if (!current_) return nullptr;
  // Stops at -1, so calls after the end keep returning null.
  if (current_->requests_cursor >= 0) --current_->requests_cursor;
  return name_of(current_->requests.At(current_->requests_cursor));
}

// Looks at the name PrevRequestName would give next, without moving the cursor.
const char* TaskList::RequestNameBefore() const {
  return current_ ? name_of(current_->requests.At(current_->requests_cursor - 1L)) : nullptr;
}

// -1 tells a missing task from an empty list.
int TaskList::FileCount() const { return current_ ? current_->files.Count() : -1; }
int TaskList::MessageCount() const { return current_ ? current_->messages.Count() : -1; }
int TaskList::RequestCount() const { return current_ ? current_->requests.Count() : -1; }

std::uint8_t TaskList::Flags() const { return current_ ? current_->flags : 0; }
void TaskList::SetFlags(std::uint8_t bits) {
  if (current_) current_->flags |= bits;
}
void TaskList::ClearFlags(std::uint8_t bits) {
  if (current_) current_->flags &= static_cast<std::uint8_t>(~bits);
}

std::time_t TaskList::NotBefore() const { return current_ ? current_->not_before : 0; }
_Task* TaskList::SetNotBefore(std::time_t time) {
  if (current_) current_->not_before = time;
  return current_;
}

std::uint32_t TaskList::Deliverable() const { return current_ ? current_->deliverable : 0; }
void TaskList::SetDeliverable(std::uint32_t value) {
  if (current_) current_->deliverable = value;
}

void TaskList::SetAttemptTime(std::time_t time) {
  if (current_) current_->last_attempt = time;
}
void TaskList::TouchAttempt() { SetAttemptTime(plat::clock().epoch()); }

void TaskList::SetBusyCount(std::uint8_t count) {
  if (current_) current_->busy_count = count;
}
void TaskList::IncBusyCount() {
  if (current_) ++current_->busy_count;
}
void TaskList::SetFailCount(std::uint8_t count) {
  if (current_) current_->fail_count = count;
}
void TaskList::IncFailCount() {
  if (current_) ++current_->fail_count;
}

// Leaves no cursor, so Next cannot continue a walk from here: take the task's next pointer before
// deleting.
void TaskList::DeleteCurrent() {
  _Task* t = current_;
  if (!t) return;
  t->files.Clear();
  t->messages.Clear();
  t->requests.Clear();
  if (t->previous) t->previous->next = t->next;
  else head_ = t->next;
  if (t->next) t->next->previous = t->previous;
  // The point walk must not resume from a freed task; it starts at the head again.
  if (point_task_ == t) point_task_ = nullptr;
  delete t;
  current_ = nullptr;
}

void TaskList::DeleteAll() {
  while (head_) {
    current_ = head_;
    DeleteCurrent();
  }
  current_ = nullptr;
}

_Task* TaskList::PickNextCall(std::time_t t) {
  if (t == 0) t = plat::clock().epoch();
  const plat::LocalTime now = plat::clock().local();
  // The window is judged by the present local time even when t is given; t serves only the
  // not_before test.
  const int minute = (now.hour * 60 + now.minute) % kMinutesPerDay;
  _Task* best = nullptr;
  for (_Task* task = head_; task; task = task->next) {
    // A not_before decides alone: once it is reached even a held task qualifies. The hold mark
    // counts only when there is none.
    if (task->not_before ? task->not_before > t : (task->flags & TASK_HOLD) != 0) continue;
    if (!window_open(*task, minute)) continue;
    // The longest untried task wins, and on equal times the one nearer the head. A last_attempt of
    // 1, left by a manual action, therefore goes ahead of real times.
    if (!best || task->last_attempt < best->last_attempt) best = task;
  }
  // When no task qualifies the cursor stays where it was.
  if (best) current_ = best;
  return best;
}

void TaskList::Log() {
  for (_Task* t = First(); t; t = Next()) {
    std::string line = "  ";
    char addr[64];
    std::snprintf(addr, sizeof addr, "%-20s ", short_address(t->address));
    line += addr;
    // Marks appear in a fixed order: a held crash task shows (HC), one without marks no brackets.
    if (t->flags & (TASK_HOLD | TASK_POLL | TASK_CRASH | TASK_TIMED)) {
      line += '(';
      if (t->flags & TASK_HOLD) line += 'H';
      if (t->flags & TASK_POLL) line += 'P';
      if (t->flags & TASK_CRASH) line += 'C';
      if (t->flags & TASK_TIMED) line += 'T';
      line += ')';
    }
    log_line(line.c_str(), ' ');
  }
}
