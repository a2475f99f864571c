// The general-purpose list: a doubly linked list of items, each a pointer to the
// caller's data with a text key, kept in insertion order, at the head, or sorted
// by key, by key in reverse, or by FidoNet address.
#pragma once
#include <cstdint>

// Where AddItem puts a new node.
enum _SortTypes {
  kSortTail = 0,
  kSortHead = 1,
  kSortAscending = 2,   // before the first node whose key is >= the new key
  kSortDescending = 3,  // before the first node whose key is <= the new key
  kSortAddress = 4,     // before the first node whose zone:net/node.point is >= the new one
};

enum _KillTypes { kKillHead = 0, kKillTail = 1 };

struct DListNode {
  void* data;
  char key[128];  // up to 127 characters; empty when none was given
  // 1: the list frees the data (which must come from std::malloc) with the node.
  unsigned char owner;
  DListNode* next;
  DListNode* prev;
};

class DList {
 public:
  DList() = default;
  ~DList();
  DList(const DList&) = delete;
  DList& operator=(const DList&) = delete;

  // The new count; 0 when memory fails, the list is full or the sort type is
  // not 0 to 4 (nothing is added then). A null key counts as empty.
  std::uint16_t AddItem(void* data, unsigned char owner, const char* key, int sort_type);
  void KillAll();
  void KillItem(_KillTypes which);
  // 0-based; nothing when the index is not below the count.
  void KillItem(int index);
  // The first node with this key; nothing for a null or empty key.
  void KillItem(const char* key);
  // The data at a 0-based index (that node becomes current); null beyond the list.
  void* operator[](int index);
  std::uint16_t Total() const { return count_; }
  // Step the current node; the new current node, null at either end.
  DListNode* Next();
  DListNode* Prev();
  DListNode* Curr() const { return current_; }

 private:
  DListNode* node_at(int index) const;
  void remove(DListNode* node);

  DListNode* head_ = nullptr;
  DListNode* tail_ = nullptr;
  DListNode* current_ = nullptr;
  std::uint16_t count_ = 0;
};

// Null when memory fails.
DList* CreaDList();
void DestruyeDList(DList* list);
