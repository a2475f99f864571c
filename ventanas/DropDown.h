// The scrolling pick list shown in a window: a DList of _DropItem records with a
// key loop that moves a highlight bar over the selectable items, pages, finds
// an item by typing part of its text, and ends on Enter, Escape or an exit key.
#pragma once
#include <cstdint>

#include "ventanas/DList.h"
#include "ventanas/ventana.h"

// Display flags of a _DropItem.
constexpr unsigned char kDropShow = 0x01;        // show the text
constexpr unsigned char kDropSeparator = 0x02;   // 13 '-' on the item's row
constexpr unsigned char kDropArrow = 0x10;       // "->" after the text
constexpr unsigned char kDropSelectable = 0x20;  // the highlight may stop here
constexpr unsigned char kDropTextNotOwned = 0x40;
constexpr unsigned char kDropDataNotOwned = 0x80;
// Action flags.
constexpr unsigned char kDropCall = 0x01;        // call the function with the id on choice
constexpr unsigned char kDropReturnData = 0x04;  // return the data on choice

// One item, copied into the list by value. An owned text or data must come
// from std::malloc (std::strdup); the list frees it with the item.
struct _DropItem {
  const char* text;  // may carry the window's escape colour codes
  unsigned char display;
  void* data;
  unsigned char action;
  void (*function)(std::uint16_t id);
  std::uint16_t id;  // set by AddItem to the count after the insertion
};

enum _Mensajes { kMsgProcessKey = 0 };

class DropDown : public DList {
 public:
  // The window belongs to the caller and must outlive the pick list.
  DropDown(unsigned char flag, int normal_attr, int highlight_attr, ventana* window);
  ~DropDown();

  // The count, 0 when memory fails.
  std::uint16_t AddItem(const _DropItem* item, const char* key, int sort_type);
  // 1-based; returns the index, 0 when there is no such item.
  int KillItem(int index);
  int KillItem(_KillTypes which);
  void KillAll();
  _DropItem* GetItem(int index);
  // Frees the owned text and data there and copies the item over it; the index,
  // 0 when there is no such item.
  int SubstItem(int index, const _DropItem* item);

  int GetIdx() const { return index_; }
  int SetIdx(int index) { return index_ = index; }
  int GetPosY() const { return row_; }
  int SetPosY(int row) { return row_ = row; }
  std::uint16_t GetNum() const { return added_; }
  std::uint16_t GetID();
  // Bit 15 set: the window's last row (0 without a window).
  int Goto(int offset);

  void Show(int first);
  // The data of the chosen item when its action asks for it, else null. Key 0
  // runs the loop; another key is processed alone. With key_out, every key read
  // is stored there and unhandled extended and control keys end the loop as
  // Enter does.
  void* RunCO(int index, int row, std::uint16_t* key_out, std::uint16_t key);
  // Message 0: RunCO for the one key, the index in the high 16 bits of position
  // and the row in the low 16 bits; other messages return null.
  void* SendMessageCO(int message, std::uint16_t key, std::uint32_t position);

 private:
  static void free_owned(_DropItem* item);
  void draw_row(int row, int item_index, bool highlighted);
  void draw_page();
  bool selectable(int index);
  void* choose();

  ventana* window_ = nullptr;
  [[maybe_unused]] unsigned char flag_;  // kept with the list, read by nothing
  std::uint16_t added_ = 0;
  int normal_attr_;
  int highlight_attr_;
  int offset_ = 0;
  int width_ = 0;
  int height_ = 0;
  int index_ = 1;  // 1-based
  int row_ = 0;
  // Type-ahead text; kept between calls so that a caller feeding one key at a
  // time can search too.
  char search_[80] = {};
};
