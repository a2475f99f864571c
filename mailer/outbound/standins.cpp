#include "mailer/outbound/standins.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace standin {

TaskList* tasks = nullptr;
int session_direction = 0;
char remote_addresses[256] = "";
const char* session_password_result = "";

_Task* TaskList::NewTask(const char* address) {
  auto t = std::make_unique<_Task>();
  std::snprintf(t->address, 25, "%s", address);
  current_ = t.get();
  tasks_.insert(tasks_.begin(), std::move(t));
  message_cursor_ = 0;
  return current_;
}

_Task* TaskList::First() {
  current_ = tasks_.empty() ? nullptr : tasks_.front().get();
  message_cursor_ = 0;
  return current_;
}

int TaskList::AddMessage(const char* numbers, std::uint32_t hold) {
  if (!current_ || !numbers || !*numbers) return 0;
  std::istringstream words(numbers);
  std::string w;
  while (words >> w) current_->messages.insert(current_->messages.begin(), _TaskEntry{w, hold});
  return 1;
}

int TaskList::MessageCount() const {
  return current_ ? static_cast<int>(current_->messages.size()) : -1;
}

const char* TaskList::ResetMessages() {
  message_cursor_ = 0;
  if (!current_ || current_->messages.empty()) return nullptr;
  return current_->messages[0].name.c_str();
}

const char* TaskList::NextMessageName() {
  if (!current_) return nullptr;
  ++message_cursor_;
  if (message_cursor_ >= current_->messages.size()) return nullptr;
  return current_->messages[message_cursor_].name.c_str();
}

std::uint32_t TaskList::MessageHoldFlag() const {
  if (!current_ || message_cursor_ >= current_->messages.size()) return 0;
  return current_->messages[message_cursor_].hold;
}

void TaskList::DeleteAll() {
  tasks_.clear();
  current_ = nullptr;
  message_cursor_ = 0;
}

const char* session_password(const char*) { return session_password_result; }

const char* short_address(const char* address_list) {
  static char buf[256];
  std::snprintf(buf, sizeof buf, "%.250s", address_list ? address_list : "");
  if (char* blank = std::strchr(buf, ' ')) *blank = 0;
  if (char* dot = std::strchr(buf, '.'); dot && dot[1] == '0') *dot = 0;
  return buf;
}

}  // namespace standin
