// What one browse or sysop search holds while it runs: its window and pick list,
// the hint shown below them, and the list files its entries are read from.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "mailer/outbound/outbound_ui.h"
#include "mailer/outbound/phone_tables.h"
#include "ventanas/DropDown.h"

struct _BrowseState {
  WindowPtr window;
  std::unique_ptr<DropDown> list;
  std::string hint;
  std::vector<_ListFile> files;
};
extern _BrowseState browse;

// The browser window with its pick list; false when it cannot be made.
bool open_browser();
void close_browser();

// One pick-list line with the entry's address as its data.
void add_browse_item(const char* text, const char* address);

// The key prefix and the title of the level of browse_path.
std::string level_prefix();
std::string level_title();
