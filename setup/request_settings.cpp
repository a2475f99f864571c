// How file requests of other systems are served: the control files, the
// policy with its limits, and the external request processor.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/keymap.h"
#include "setup/colours.h"
#include "setup/forms.h"
#include "setup/menu_place.h"
#include "setup/screens.h"
#include "setup/setup_boxes.h"
#include "setup/setup_state.h"
#include "setup/text_file_editor.h"
#include "support/lang.h"
#include "ventanas/_mensaje.h"

namespace {

constexpr int kTitlePos = 33;

// A request menu: language rows with help texts and a language title.
std::unique_ptr<menu> request_form(KeyItems& items, const char* title_key, int x, int y, int width,
                                   std::string& title) {
  // The text goes into the caller's string, which the screens here declare before the menu, so the
  // pointer given to make_form stays valid until after the menu is destroyed.
  title = GetResource(title_key);
  return make_form(items, {x, y, width, items.count(), title.c_str(), kTitlePos, true, true});
}

// The control files: name rows and, under each, the row that edits the file.
const std::size_t kFileOffsets[] = {1522, 1572, 1622, 1672, 1722};
constexpr int kNameColumn = 30;

// Opens one control file in the text editor; the two strings passed along are its messages for a
// failed load and a failed write. A blank name row has no file to open, so it gives a notice
// instead.
void edit_control_file(const char* name) {
  _mensaje editor(78, 23 - short_rows(), setup_colours.editor);
  if (!name[0]) {
    notice_box(GetResource("MSG_MKC"));
    return;
  }
  edit_text_file(editor, name, {std::string("Memory error loading ") + name,
                                std::string("Error writing to ") + name},
                 false);
}

// The policy screen steps through this table by index, so its order is the order in which the
// operator sees the speeds.
const std::uint32_t kSpeeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600,
                                 64000, 76800, 115200};
constexpr int kSpeedCount = sizeof kSpeeds / sizeof kSpeeds[0];
constexpr int kPolicyColumn = 19;

// Policies 1 to 5 pick keys[policy - 1], so 3 gives MSG_MLA. Value 1 has two texts: MSG_ML8
// normally and MSG_MLD when wrapped is set. A value out of range also gives MSG_MLD, without
// touching the array.
const char* policy_text(int policy, bool wrapped) {
  static const char* const keys[] = {"MSG_ML8", "MSG_ML9", "MSG_MLA", "MSG_MLB", "MSG_MLC"};
  if (policy == 1 && wrapped) return GetResource("MSG_MLD");
  return policy >= 1 && policy <= 5 ? GetResource(keys[policy - 1]) : GetResource("MSG_MLD");
}

}  // namespace

void request_settings_menu() {
  KeyItems items({"MSG_MJ1", "MSG_MJ2", "MSG_MJ3"}, {"MSG_HJ1", "MSG_HJ2", "MSG_HJ3"});
  std::string title;
  std::unique_ptr<menu> m = request_form(items, "MSG_MJ4", 36, 11, 21, title);
  // Static, so both values outlast the call and the next visit can start from them; place is built
  // once, on the first visit.
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  // The handlers stand in the order of the menu rows; a new row needs its handler at the same
  // position.
  run_screen_menu(*m, row, item,
                  {request_control_files_screen, request_policy_screen, request_processor_screen});
}

// Ten rows form five pairs: an even row holds a file name and the odd row below it edits that
// file. Halving the row gives the same offset for both, so rows 4 and 5 share index 2, offset
// 1622.
void request_control_files_screen() {
  KeyItems items({"MSG_MK1", "MSG_MK2", "MSG_MK3", "MSG_MK4", "MSG_MK5", "MSG_MK6", "MSG_MK7",
                  "MSG_MK8", "MSG_MK9", "MSG_MKA"},
                 {"MSG_HK1", "MSG_HK2", "MSG_HK3", "MSG_HK4", "MSG_HK5", "MSG_HK6", "MSG_HK7",
                  "MSG_HK8", "MSG_HK9", "MSG_HKA"});
  std::string title;
  std::unique_ptr<menu> m = request_form(items, "MSG_MKB", 5, 13, 67, title);
  auto name_of = [](int row) { return config_text(kFileOffsets[row / 2]); };
  // Steps by two because only the name rows carry a value.
  for (int row = 0; row < 10; row += 2)
    draw_value(*m, kNameColumn, row, bounded(name_of(row), 35).c_str());
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    char* name = name_of(item);
    if (item % 2 == 0) {
      // The named string outlives the edits call, so the pointer given to setmask stays valid
      // while the operator types.
      std::string mask = char_range(0x20, 0x7F);
      m->setmask(mask.c_str());
      m->edits(kNameColumn, item, 35, name, 0);
      redraw_row(*m, item, items.text(item), kNameColumn, bounded(name, 35).c_str());
    } else {
      // The name is taken from the row above. The temporary string lives until the call returns,
      // so the editor can use its pointer throughout.
      edit_control_file(bounded(name_of(item - 1), kPathSize - 1).c_str());
    }
  });
}

// Puts the speed and the policy into range before drawing, so merely opening this screen can
// change the record: a speed below 300 becomes 1200 and a policy outside 1 to 5 becomes 1.
void request_policy_screen() {
  if (setup_cfg.request_min_speed < 300) setup_cfg.request_min_speed = 1200;
  // Index of the stored speed in kSpeeds. A speed that is not in the table leaves it at 0, so the
  // first change from 14400 would go to 600.
  int speed = 0;
  for (int i = 0; i < kSpeedCount; ++i)
    if (kSpeeds[i] == setup_cfg.request_min_speed) speed = i;
  // Tells policy_text which of its two texts to show for policy 1. It belongs to this call and is
  // not stored in the record.
  bool wrapped = false;
  if (setup_cfg.request_policy < 1 || setup_cfg.request_policy > 5) {
    setup_cfg.request_policy = 1;
    wrapped = true;
  }
  KeyItems items({"MSG_ML1", "MSG_ML2", "MSG_ML3", "MSG_ML4", "MSG_ML5", "MSG_ML6"},
                 {"MSG_HL1", "MSG_HL2", "MSG_HL3", "MSG_HL4", "MSG_HL5", "MSG_HL6"});
  std::string title;
  std::unique_ptr<menu> m = request_form(items, "MSG_ML7", 22, 14, 55, title);
  // Builds the text from the record at each call, and captures wrapped by reference, so a redraw
  // shows the latest change.
  auto value = [&](int row) -> std::string {
    switch (row) {
      case 0: return policy_text(setup_cfg.request_policy, wrapped);
      case 1: return bounded(setup_cfg.vip_request_list, 35);
      case 2: return std::to_string(setup_cfg.request_max_files);
      case 3: return std::to_string(setup_cfg.request_max_minutes);
      case 4: return std::to_string(setup_cfg.request_max_size);
      default: return std::to_string(setup_cfg.request_min_speed);
    }
  };
  auto draw = [&](int row) {
    // Clears first, so that a shorter value leaves no tail of a longer one.
    m->clrxy(kPolicyColumn, row);
    draw_value(*m, kPolicyColumn, row, value(row).c_str());
  };
  for (int row = 0; row < 6; ++row) draw(row);
  // The buffer starts with the current number and has room for the widest field, six digits, with
  // its terminator. An emptied field gives 0, since strtol finds no digits.
  auto edit_number = [&](int row, int width) {
    char text[8];
    std::snprintf(text, sizeof text, "%s", value(row).c_str());
    m->setmask("0123456789");
    m->edits(kPolicyColumn, row, width, text, 0);
    long n = std::strtol(text, nullptr, 10);
    // why: six digits go into a 16-bit word; larger numbers keep its maximum.
    return static_cast<std::uint16_t>(n < 0 ? 0 : n > 65535 ? 65535 : n);
  };
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    // Under this policy the limits and the speed cannot be changed, but row 0 still works, so the
    // operator can move on to another policy.
    const bool nobody = setup_cfg.request_policy == REQPOL_NOBODY;
    switch (item) {
      case 0:
        // Must be worked out before the policy changes: 5 sets wrapped and goes to 1, while 4
        // clears it and goes to 5.
        wrapped = setup_cfg.request_policy >= 5;
        setup_cfg.request_policy = static_cast<std::uint8_t>(wrapped ? 1 : setup_cfg.request_policy + 1);
        break;
      case 1:
        // The list is shown under every policy but can be edited only under the one that uses it.
        if (setup_cfg.request_policy == REQPOL_VIP_LIST) {
          std::string mask = char_range(0x20, 0x7F);
          m->setmask(mask.c_str());
          m->edits(kPolicyColumn, item, 35, setup_cfg.vip_request_list, 0);
        }
        break;
      case 2: if (!nobody) setup_cfg.request_max_files = edit_number(item, 3); break;
      case 3: if (!nobody) setup_cfg.request_max_minutes = edit_number(item, 4); break;
      case 4: if (!nobody) setup_cfg.request_max_size = edit_number(item, 6); break;
      case 5:
        if (!nobody) {
          // The remainder brings the index from the last entry, 115200, back to the first, 300.
          speed = (speed + 1) % kSpeedCount;
          setup_cfg.request_min_speed = kSpeeds[speed];
        }
        break;
    }
    hidec();
    // Redraws from the record rather than from the typed text, so 999999 typed as a size appears
    // as 65535.
    draw(item);
  });
}

void request_processor_screen() {
  KeyItems items({"MSG_MM1", "MSG_MM2", "MSG_MM3"}, {"MSG_HM1", "MSG_HM2", "MSG_HM3"});
  std::string title;
  std::unique_ptr<menu> m = request_form(items, "MSG_MM4", 1, 15, 77, title);
  // Draws the values of all three rows from the record, clearing from the value column onwards so
  // that the labels stay.
  auto draw = [&] {
    for (int row = 0; row < 3; ++row) m->clrxy(10, row);
    draw_value(*m, 10, 0, bounded(setup_cfg.request_processor, 66).c_str());
    draw_value(*m, 10, 1, yes_no(setup_cfg.external_requests));
    draw_value(*m, 10, 2, yes_no(setup_cfg.processor_option));
  };
  draw();
  static int row = 0, item = 0;
  static MenuPlace place(row, item);
  run_form(*m, row, item, [&] {
    if (item == 0) {
      std::string mask = char_range(0x20, 0x7F);
      m->setmask(mask.c_str());
      m->edits(10, 0, 66, setup_cfg.request_processor, 0);
    } else if (item == 1) {
      // Any nonzero value counts as on and becomes 0; from then on the field holds just 0 or 1.
      setup_cfg.external_requests = setup_cfg.external_requests ? 0 : 1;
    } else {
      setup_cfg.processor_option = setup_cfg.processor_option ? 0 : 1;
    }
    hidec();
    // This clears from column 0 and takes the label with it, so the label is written again before
    // draw puts the values back.
    m->clrxy(0, item);
    m->putsxy(1, item, items.text(item), setup_colours.form);
    draw();
  });
}
