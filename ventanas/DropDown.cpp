// The pick list: its items and its key loop.
#include "ventanas/DropDown.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/keymap.h"

namespace {

constexpr int kMaxSearch = 60;      // type-ahead characters
constexpr size_t kSearchCut = 79;   // of the typed text compared
constexpr size_t kTextCut = 80;     // of an item's text searched
constexpr char kSeparator[] = "-------------";  // 13 characters

void upper_copy(char* out, const char* in, size_t n) {
  size_t i = 0;
  for (; i < n && in[i]; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(in[i])));
  out[i] = 0;
}

}  // namespace

DropDown::DropDown(unsigned char flag, int normal_attr, int highlight_attr, ventana* window)
    : flag_(flag), normal_attr_(normal_attr), highlight_attr_(highlight_attr) {
  if (window && window->w_Ok()) {
    window_ = window;
    width_ = window->w_sx();
    height_ = window->w_sy();
  }
}

DropDown::~DropDown() { KillAll(); }

void DropDown::free_owned(_DropItem* item) {
  if (!(item->display & kDropTextNotOwned)) std::free(const_cast<char*>(item->text));
  if (!(item->display & kDropDataNotOwned)) std::free(item->data);
  item->text = nullptr;
  item->data = nullptr;
}

std::uint16_t DropDown::AddItem(const _DropItem* item, const char* key, int sort_type) {
  auto* copy = static_cast<_DropItem*>(std::malloc(sizeof(_DropItem)));
  if (!copy) return 0;
  *copy = *item;
  std::uint16_t n = DList::AddItem(copy, 1, key, sort_type);
  if (!n) {
    std::free(copy);
    return 0;
  }
  copy->id = n;
  ++added_;
  return n;
}

int DropDown::KillItem(int index) {
  _DropItem* item = GetItem(index);
  if (!item) return 0;
  free_owned(item);
  DList::KillItem(index - 1);
  if (added_) --added_;
  if (added_ < index_) --index_;
  return index;
}

int DropDown::KillItem(_KillTypes which) {
  return which == kKillHead ? KillItem(1) : which == kKillTail ? KillItem(static_cast<int>(Total())) : 0;
}

void DropDown::KillAll() {
  while (Total()) KillItem(1);
  added_ = 0;
}

_DropItem* DropDown::GetItem(int index) {
  if (index < 1) return nullptr;
  return static_cast<_DropItem*>((*this)[index - 1]);
}

int DropDown::SubstItem(int index, const _DropItem* item) {
  _DropItem* there = GetItem(index);
  if (!there) return 0;
  free_owned(there);
  *there = *item;
  return index;
}

std::uint16_t DropDown::GetID() {
  _DropItem* item = GetItem(index_);
  return item ? item->id : 0;
}

int DropDown::Goto(int offset) {
  if (offset & 0x8000) offset = window_ ? height_ - 1 : 0;
  return offset_ = offset;
}

bool DropDown::selectable(int index) {
  _DropItem* item = GetItem(index);
  return item && (item->display & kDropSelectable);
}

void DropDown::draw_row(int row, int item_index, bool highlighted) {
  if (row < 0 || row >= height_) return;
  window_->w_clrxy(0, row);
  _DropItem* item = GetItem(item_index);
  if (!item) return;
  int attr = highlighted ? highlight_attr_ : normal_attr_;
  window_->w_gotoxy(0, row);
  if ((item->display & kDropShow) && item->text) {
    window_->w_putsw(item->text, attr);
    if (item->display & kDropArrow) window_->w_putsw("->", attr);
  }
  if (item->display & kDropSeparator) window_->w_putsxy(0, row, kSeparator, normal_attr_);
}

// The page: the items from (current - row) on, the current one highlighted.
void DropDown::draw_page() {
  int first = index_ - row_;
  for (int r = 0; r < height_; ++r) draw_row(r, first + r, first + r == index_);
}

void DropDown::Show(int first) {
  if (!window_) return;
  for (int r = 0; r < height_; ++r) draw_row(r, first + r, first + r == first + offset_);
  row_ = 0;
  window_->w_updatew();
}

void* DropDown::choose() {
  _DropItem* item = GetItem(index_);
  if (!item) return nullptr;
  // Taken before the call: the function may change the list.
  unsigned char action = item->action;
  void* data = item->data;
  if ((action & kDropCall) && item->function) item->function(item->id);
  return (action & kDropReturnData) ? data : nullptr;
}

void* DropDown::RunCO(int index, int row, std::uint16_t* key_out, std::uint16_t key) {
  if (!window_) return nullptr;
  const int total = Total();
  if (index > total) index = total;
  // A row off the page (or beyond the items) starts the highlight at the top.
  if (row > height_ - 1 || row > total) row = 0;
  index_ = index + offset_;
  row_ = row + offset_;
  if (key) {
    if ((key == plat::kKeyUp || key == plat::kKeyPgUp) && index_ <= 1) return nullptr;
    if ((key == plat::kKeyDown || key == plat::kKeyPgDn) && index_ > total) return nullptr;
  } else {
    search_[0] = 0;
  }
  draw_page();
  for (;;) {
    std::uint16_t k = key;
    if (!key) {
      window_->w_updatew();
      k = window_->w_readkey(0);
    }
    if (key_out) *key_out = k;
    const int old_index = index_, old_row = row_;
    bool redraw = false;
    switch (k) {
      case plat::kKeyBackspace: {
        size_t n = std::strlen(search_);
        if (n) search_[n - 1] = 0;
        break;
      }
      case plat::kKeyEnter:
        return choose();
      case plat::kKeyEscape:
        return nullptr;
      case plat::kKeyUp:
      case plat::kKeyDown: {
        search_[0] = 0;
        const int step = k == plat::kKeyUp ? -1 : 1;
        int i = index_, r = row_;
        bool scrolled = false;
        while (step < 0 ? i > 1 : i < total) {
          i += step;
          if (step < 0 ? r > 0 : r < height_ - 1)
            r += step;
          else
            scrolled = true;
          if (selectable(i)) {
            index_ = i;
            row_ = r;
            redraw = scrolled;
            break;
          }
        }
        break;
      }
      case plat::kKeyPgUp:
        search_[0] = 0;
        if (index_ >= 2) {
          index_ = index_ > height_ ? index_ - height_ + 1 : 1;
          row_ = 0;
          redraw = true;
        }
        break;
      case plat::kKeyPgDn:
        search_[0] = 0;
        if (index_ < total) {
          index_ = std::min(total, index_ + height_ - 1);
          row_ = std::min(height_ - 1, index_ - 1);
          redraw = true;
        }
        break;
      default: {
        if (k < 32 || k > 255) {
          if (key_out) return choose();  // an exit key
          break;
        }
        size_t n = std::strlen(search_);
        if (static_cast<int>(n) >= kMaxSearch || static_cast<int>(n) >= width_ - 4) break;
        search_[n] = static_cast<char>(k);
        search_[n + 1] = 0;
        char wanted[kSearchCut + 1];
        upper_copy(wanted, search_, kSearchCut);
        for (int i = 1; i <= total; ++i) {
          _DropItem* item = GetItem(i);
          if (!item || !item->text) continue;
          char text[kTextCut + 1];
          upper_copy(text, item->text, kTextCut);
          if (std::strstr(text, wanted)) {
            index_ = i;
            row_ = std::min(total > height_ / 2 ? height_ / 2 : total - 1, i - 1);
            window_->w_cls();
            redraw = true;
            break;
          }
        }
        break;
      }
    }
    window_->w_redraw();
    window_->w_sett2(search_);
    if (redraw) {
      draw_page();
    } else if (index_ != old_index) {
      draw_row(old_row, old_index, false);
      draw_row(row_, index_, true);
    }
    if (key) {
      window_->w_gotoxy(0, row_);
      window_->w_updatew();
      return nullptr;
    }
  }
}

void* DropDown::SendMessageCO(int message, std::uint16_t key, std::uint32_t position) {
  if (message != kMsgProcessKey) return nullptr;
  return RunCO(static_cast<int>(position >> 16), static_cast<int>(position & 0xFFFF), nullptr, key);
}
