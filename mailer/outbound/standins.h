// STAND-INS for records and routines that other work owns and that have not landed
// yet: the task list, the remote-system record with the session's direction and
// password, and the display form of an address. Each holds
// only what the outbound code reads; when the real one lands, its users switch to it
// and the stand-in goes.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// One destination of the outbound queue, as far as the packer reads it.
struct _TaskEntry {
  std::string name;
  std::uint32_t hold = 0;
};
struct _Task {
  char address[30] = "";
  std::vector<_TaskEntry> messages;  // head first
};

// The in-memory outbound queue: only the cursor task and its messages list.
class TaskList {
 public:
  _Task* Current() { return current_; }
  // The head task becomes the cursor; null when the list is empty.
  _Task* First();
  // The next task to call: none yet, since nothing places calls.
  _Task* PickNextCall(std::time_t) { return nullptr; }
  // A new task that becomes the cursor.
  _Task* NewTask(const char* address);
  // One entry per blank-separated word, each inserted at the head.
  int AddMessage(const char* numbers, std::uint32_t hold);
  int MessageCount() const;
  const char* ResetMessages();
  const char* NextMessageName();
  std::uint32_t MessageHoldFlag() const;
  void DeleteAll();

 private:
  std::vector<std::unique_ptr<_Task>> tasks_;
  _Task* current_ = nullptr;
  std::size_t message_cursor_ = 0;
};
extern TaskList* tasks;

// Line state of the current call: 1 placed call, 2 answered call.
extern int session_direction;
// The remote's addresses, blank-separated, from the remote-system record.
extern char remote_addresses[256];
// What the session's password look-up gives: "" none, null when the remote's
// addresses have different passwords.
extern const char* session_password_result;
const char* session_password(const char* address_list);

// Display form of an address list: its first address without a ".0" point.
const char* short_address(const char* address_list);

}  // namespace standin
