// STAND-INS for records and routines that other work owns and that have not landed
// yet: the configuration record, the task list, the remote-system record with the
// session's direction and password, and the display form of an address. Each holds
// only what the outbound code reads; when the real one lands, its users switch to it
// and the stand-in goes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// The fields of the configuration record (SETUP.QZ) that the outbound code reads.
struct SetupFields {
  char main_address[25] = "2:0/0.0";  // 143
  char aka[20][25] = {};              // 168 + 25 i
  std::int16_t main_zone = 2;         // 2485, parsed from the main address
  std::int16_t main_net = 0;          // 2487
  std::int16_t main_node = 0;         // 2489
  std::int16_t main_point = 0;        // 2491
  char inbound[50] = "";              // 911
  char packets[50] = "";              // 961
  char netmail[50] = "";              // 1011
  char secure_inbound[50] = "";       // 11287; start-up fills it from 911 when empty
  std::uint16_t delete_empty = 1;     // 4500
};
extern SetupFields setup;

// Parses the main address text into the four numbers, as the configuration reader does.
void parse_main_address();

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
