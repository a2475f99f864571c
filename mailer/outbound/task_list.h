// The outbound queue in memory: one task per destination system with the files,
// netmail messages and file requests to deliver there, its marks, its call window
// and its attempt counters. Rebuilt from the netmail folder at every outer cycle.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

// Task flag bits.
enum : std::uint8_t {
  TASK_HOLD = 0x01,
  TASK_POLL = 0x02,
  TASK_TIMED = 0x04,
  TASK_CRASH = 0x08,
};

// One file, message or request of a task.
struct _TaskEntry {
  _TaskEntry* previous = nullptr;  // toward the head
  _TaskEntry* next = nullptr;
  std::unique_ptr<char[]> name;    // path, message number, or requested name ('!' = password)
  std::uint32_t size = 0;          // messages: the message file's size
  std::uint8_t after_sending = 0;  // files: 1 truncate, 2 delete
  std::uint32_t hold = 0;          // 1: held for pick-up
  std::uint32_t pending = 0;       // messages: files not yet sent; files: attaching message
  std::uint32_t pending_at_start = 0;
  std::uint32_t number = 0;        // the name read as a decimal number
  std::uint32_t attached_by = 0;   // files: attaching message; messages: pending at start
  std::uint16_t to[4] = {};        // zone, net, node, point of its message; zone 0: the task's
};

// A list of entries that owns them; new entries go to its head.
class _EntryList {
 public:
  _EntryList() = default;
  _EntryList(const _EntryList&) = delete;
  _EntryList& operator=(const _EntryList&) = delete;
  ~_EntryList() { Clear(); }

  _TaskEntry* Head() const { return head_; }
  _TaskEntry* Tail() const { return tail_; }
  int Count() const { return count_; }
  // The entry at an index from the head; null outside the list.
  _TaskEntry* At(long index) const;
  void PushFront(_TaskEntry* entry);
  void Remove(_TaskEntry* entry);
  void Clear();

 private:
  _TaskEntry* head_ = nullptr;
  _TaskEntry* tail_ = nullptr;
  int count_ = 0;
};

struct _Task {
  _Task* previous = nullptr;  // toward the head
  _Task* next = nullptr;
  _EntryList files;
  _EntryList messages;
  _EntryList requests;
  char address[30] = "";             // canonical, at most 24 characters
  std::uint8_t flags = 0;            // TASK_*
  std::time_t last_attempt = 0;      // seconds since 1970; 1 after a manual action
  std::uint32_t window_start = 0;    // minutes of the day; both 0: no window
  std::uint32_t window_end = 0;
  std::uint8_t busy_count = 0;
  std::uint8_t fail_count = 0;       // failed connections
  std::uint8_t handshake_fail_count = 0;
  std::uint16_t files_cursor = 0;
  std::uint16_t messages_cursor = 0;
  std::int32_t requests_cursor = 0;  // walked backwards; -1 after the first entry
  std::uint32_t estimated_bytes = 0;
  std::uint32_t speed = 0;           // bits per second for estimates
  std::time_t not_before = 0;        // 0: none
  std::uint32_t deliverable = 0;     // 1: holds work that may go out now
};

class TaskList {
 public:
  TaskList() = default;
  TaskList(const TaskList&) = delete;
  TaskList& operator=(const TaskList&) = delete;
  ~TaskList() { DeleteAll(); }

  // The task of the address (any case, canonical form), made the cursor; with
  // create a missing one is made at the head.
  _Task* Find(const char* address, int create);
  // A new task at the head that becomes the cursor; null for an empty address.
  _Task* NewTask(const char* canonical_address);
  _Task* First();
  _Task* Next();
  _Task* Current() const { return current_; }
  // The next task after the one returned last that is a point of the given node.
  _Task* NextPointTask(const char* node_address);
  void ResetPointTask() { point_task_ = nullptr; }

  // One entry per blank-separated word (a file name in double quotes is one word,
  // see next_file_name); 0 when memory ran out.
  int AddFile(const char* names, std::uint8_t after_sending, std::uint32_t message_number,
              std::uint32_t hold);
  int AddMessage(const char* numbers, std::uint32_t size, std::uint32_t pending_files,
                 std::uint32_t hold);
  int AddRequest(const char* names, std::uint32_t hold);
  int RemoveFile(const char* name);
  int RemoveMessage(const char* name);
  int RemoveRequest(const char* name);

  // The file at the files cursor went out: its message loses a pending file.
  int FileSent();
  void ResetPendingCounts();

  const char* ResetFiles();
  const char* ResetMessages();
  const char* NextFileName();
  const char* NextMessageName();
  const char* CurrentFileName() const;
  const char* CurrentMessageName() const;
  const char* CurrentRequestName() const;
  const char* FirstFileName() const;
  const char* FirstMessageName() const;
  const char* FirstRequestName() const;
  std::uint32_t FirstMessageSize() const;
  std::uint8_t FirstFileSentFlags() const;
  std::uint32_t FileHoldFlag() const;
  std::uint32_t MessageHoldFlag() const;
  std::uint32_t RequestHoldFlag() const;
  const char* ResetRequests();
  const char* LastRequest();
  const char* PrevRequestName();
  const char* RequestNameBefore() const;

  int FileCount() const;
  int MessageCount() const;
  int RequestCount() const;

  std::uint8_t Flags() const;
  void SetFlags(std::uint8_t bits);
  void ClearFlags(std::uint8_t bits);
  std::time_t NotBefore() const;
  _Task* SetNotBefore(std::time_t time);
  std::uint32_t Deliverable() const;
  void SetDeliverable(std::uint32_t value);
  void SetAttemptTime(std::time_t time);
  void TouchAttempt();
  void SetBusyCount(std::uint8_t count);
  void IncBusyCount();
  void SetFailCount(std::uint8_t count);
  void IncFailCount();

  void DeleteCurrent();
  void DeleteAll();
  // The task to call next at time t (0: now); it becomes the cursor.
  _Task* PickNextCall(std::time_t t);
  // One status line per task; leaves no cursor.
  void Log();

 private:
  int AddEntries(_EntryList& list, const char* words, bool quoted, std::uint8_t after_sending,
                 std::uint32_t size, std::uint32_t pending, std::uint32_t hold);
  int RemoveEntry(_EntryList& list, const char* name);

  _Task* head_ = nullptr;
  _Task* current_ = nullptr;
  _Task* point_task_ = nullptr;
};

// The line's task list, made at start-up.
extern TaskList* tasks;

// Lists of file names (the subject of a file attach, the text TaskList::AddFile
// takes) are split at blanks; a name that holds a blank stands in double quotes,
// which end at a quote followed by a blank or the end of the list (so a name can
// hold a quote, but not a quote followed by a blank). Unquoted names read as they
// always did.
// The next name of the list at `text`, any of `blanks` separating: the text after
// it, or null when no name is left.
const char* next_file_name(const char* text, std::string_view& name, const char* blanks = " ");
// The name as one word of such a list.
std::string file_list_word(const char* name);
