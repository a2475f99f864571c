#include "setup/menu_place.h"

#include <vector>

namespace {

struct Kept {
  int* row;
  int* item;
  int first_row;
  int first_item;
};

// Filled as the menus are first opened; a place is never forgotten before the end.
std::vector<Kept>& kept_places() {
  static std::vector<Kept> places;
  return places;
}

}  // namespace

MenuPlace::MenuPlace(int& row, int& item) { kept_places().push_back({&row, &item, row, item}); }

void forget_menu_places() {
  for (const Kept& k : kept_places()) {
    *k.row = k.first_row;
    *k.item = k.first_item;
  }
}
