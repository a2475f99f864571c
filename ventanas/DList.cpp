// The linked list.
#include "ventanas/DList.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Address {
  unsigned part[4] = {0, 0, 0, 0};  // zone, net, node, point
};

// Reads "%u:%u/%u.%u" as a scan would: parts up to the first that is missing
// or not a number; the rest stay 0.
Address read_address(const char* key) {
  Address a;
  static const char kSeparators[] = ":/.";
  const char* p = key;
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    unsigned long v = std::strtoul(p, &end, 10);
    if (end == p) break;
    a.part[i] = static_cast<unsigned>(v);
    if (i == 3 || *end != kSeparators[i]) break;
    p = end + 1;
  }
  return a;
}

int compare_address(const char* a, const char* b) {
  Address x = read_address(a), y = read_address(b);
  for (int i = 0; i < 4; ++i)
    if (x.part[i] != y.part[i]) return x.part[i] < y.part[i] ? -1 : 1;
  return 0;
}

// Whether the new key belongs before a node with key `there`.
bool goes_before(int sort_type, const char* key, const char* there) {
  switch (sort_type) {
    case kSortAscending:
      return std::strcmp(there, key) >= 0;
    case kSortDescending:
      return std::strcmp(there, key) <= 0;
    default:
      return compare_address(there, key) >= 0;
  }
}

constexpr std::uint16_t kMaxCount = 0xFFFF;  // the count is 16 bits wide

}  // namespace

DList::~DList() { KillAll(); }

std::uint16_t DList::AddItem(void* data, unsigned char owner, const char* key, int sort_type) {
  // A full list refuses the item rather than let the count wrap to 0.
  if (sort_type < kSortTail || sort_type > kSortAddress || count_ == kMaxCount) return 0;
  DListNode* node = new (std::nothrow) DListNode{};
  if (!node) return 0;
  node->data = data;
  node->owner = owner;
  if (key) {
    std::strncpy(node->key, key, sizeof node->key - 1);
    node->key[sizeof node->key - 1] = 0;
  }
  DListNode* before = nullptr;  // null: at the tail
  if (sort_type == kSortHead) {
    before = head_;
  } else if (sort_type != kSortTail) {
    for (DListNode* n = head_; n; n = n->next)
      if (goes_before(sort_type, node->key, n->key)) {
        before = n;
        break;
      }
  }
  if (before) {
    node->next = before;
    node->prev = before->prev;
    if (before->prev)
      before->prev->next = node;
    else
      head_ = node;
    before->prev = node;
  } else {
    node->prev = tail_;
    if (tail_)
      tail_->next = node;
    else
      head_ = node;
    tail_ = node;
  }
  return ++count_;
}

void DList::remove(DListNode* node) {
  if (node->owner == 1) std::free(node->data);
  if (node->prev)
    node->prev->next = node->next;
  else
    head_ = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    tail_ = node->prev;
  // The cursor is left alone, as callers expect; one that still points here
  // would dangle, so it is dropped.
  if (current_ == node) current_ = nullptr;
  delete node;
  --count_;
}

void DList::KillAll() {
  while (head_) remove(head_);
}

void DList::KillItem(_KillTypes which) {
  DListNode* n = which == kKillHead ? head_ : which == kKillTail ? tail_ : nullptr;
  if (n) remove(n);
}

void DList::KillItem(int index) {
  if (DListNode* n = node_at(index)) remove(n);
}

void DList::KillItem(const char* key) {
  if (!key || !*key) return;
  for (DListNode* n = head_; n; n = n->next)
    if (std::strcmp(n->key, key) == 0) {
      remove(n);
      return;
    }
}

DListNode* DList::node_at(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  DListNode* n = head_;
  while (index-- > 0) n = n->next;
  return n;
}

void* DList::operator[](int index) {
  DListNode* n = node_at(index);
  if (!n) return nullptr;
  current_ = n;
  return n->data;
}

DListNode* DList::Next() {
  if (current_) current_ = current_->next;
  return current_;
}

DListNode* DList::Prev() {
  if (current_) current_ = current_->prev;
  return current_;
}

DList* CreaDList() { return new (std::nothrow) DList; }

void DestruyeDList(DList* list) { delete list; }
