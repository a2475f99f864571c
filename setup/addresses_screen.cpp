// The main address, the 20 further addresses (AKAs) and their domains, and the
// country code of the dial translation.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/keymap.h"
#include "setup/address_mask.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "ventanas/ventana.h"

namespace {

// One row for the country code, one for the main address and 20 for the AKAs.
constexpr int kRows = 22;
constexpr int kValueColumn = 23;
constexpr int kDomainColumn = 48;
constexpr int kAddressWidth = 24;
constexpr int kCountryWidth = 3;
constexpr int kDomainWidth = 14;

// One key for each row, in row order; the list and kRows must change together.
const std::vector<const char*> kTextKeys = {
    "MSG_M71", "MSG_M72", "MSG_M73", "MSG_M74", "MSG_M75", "MSG_M76", "MSG_M77", "MSG_M78",
    "MSG_M79", "MSG_M7A", "MSG_M7B", "MSG_M7C", "MSG_M7D", "MSG_M7E", "MSG_M7F", "MSG_M7G",
    "MSG_M7H", "MSG_M7I", "MSG_M7J", "MSG_M7K", "MSG_M7L", "MSG_M7M",
};

// Row 1 is the main address, rows 2..21 the AKAs; each with its domain.
char* address_of(int row) {
  // Row 0 has no address and would index before the array, so callers deal with it first.
  return row == 1 ? setup_cfg.main_address : setup_cfg.aka[row - 2];
}
// Domains are stored with the main one first: row 1 uses domain[0], row 21 domain[20].
char* domain_of(int row) { return setup_cfg.domain[row - 1]; }

void draw_row(menu& m, const KeyItems& items, int row, const char* country) {
  redraw_row(m, row, items.text(row), kValueColumn,
             row == 0 ? country : bounded(address_of(row), kAddressSize - 1).c_str());
  if (row > 0) draw_value(m, kDomainColumn, row, bounded(domain_of(row), kDomainSize - 1).c_str());
}

void set_main_words(const char* text) {
  // The present values are the defaults. sscanf stops at the first part that does not match, so
  // the rest keep them: "2:5030" typed over 2:5020/1042 changes the net and leaves node and point.
  short zone = static_cast<short>(setup_cfg.main_zone), net = static_cast<short>(setup_cfg.main_net);
  short node = static_cast<short>(setup_cfg.main_node), point = static_cast<short>(setup_cfg.main_point);
  std::sscanf(text, "%hd:%hd/%hd.%hd", &zone, &net, &node, &point);
  setup_cfg.main_zone = static_cast<std::uint16_t>(zone);
  setup_cfg.main_net = static_cast<std::uint16_t>(net);
  setup_cfg.main_node = static_cast<std::uint16_t>(node);
  setup_cfg.main_point = static_cast<std::uint16_t>(point);
}

void edit_row(menu& m, const KeyItems& items, int row, char* country) {
  // Set on each call, because the domain edit below puts a wider mask in its place.
  m.setmask("01234567890:/.");
  if (row == 0) {
    m.edits(kValueColumn, row, kCountryWidth, country, 0);
  } else {
    char* address = address_of(row);
    m.edits(kValueColumn, row, kAddressWidth, address, 0);
    // The main address is stored as typed and its numbers are updated at once, since the AKAs are
    // completed from them.
    if (row == 1) {
      set_main_words(address);
    } else {
      const char* expansion = accepted_address(address);
      // A refused address empties the field, which then clears the domain below. The expansion
      // lies in a buffer of its own, so this copy does not overlap.
      std::snprintf(address, kAddressSize, "%s", expansion ? expansion : "");
    }
    if (address[0]) {
      // Shows the completed address before the domain is asked for.
      draw_row(m, items, row, country);
      std::string mask = char_range(32, 255);
      m.setmask(mask.c_str());
      m.edits(kDomainColumn, row, kDomainWidth, domain_of(row), 0);
    } else {
      std::memset(domain_of(row), 0, kDomainSize);
    }
  }
  hidec();
  draw_row(m, items, row, country);
}

}  // namespace

void addresses_screen() {
  // Wider than the field: a stored code of more digits stays as it is unless edited.
  char country[8];
  std::snprintf(country, sizeof country, "%u", setup_cfg.country_code);
  KeyItems items(kTextKeys);
  std::unique_ptr<menu> m =
      make_form(items, {10, 1, 65, kRows, "Address                  Domain name", 23, false, false});
  for (int row = 0; row < kRows; ++row) draw_row(*m, items, row, country);
  // Static, so the screen opens again on the row where it was left.
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  for (;;) {
    int key = m->run(&row, &item, 0);
    // Items are numbered like the rows, so the chosen item serves as the row to edit.
    if (key == plat::kKeyEnter) edit_row(*m, items, item, country);
    if (key == plat::kKeyEscape) break;
  }
  // Addresses and domains are edited in place in setup_cfg, so Escape does not undo them; the
  // country code alone is edited as text and stored here.
  setup_cfg.country_code = static_cast<std::uint16_t>(text_number(country));
}
