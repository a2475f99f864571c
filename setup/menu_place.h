// Where each menu of the program was left: the next opening starts there.
#pragma once

// Remembers a menu's kept row and item, and where they started.
class MenuPlace {
 public:
  MenuPlace(int& row, int& item);
};

// Every kept place back to where it started, as at the program's start.
void forget_menu_places();
