// The details box of one system of the nodelist.
#include <cstdio>

#include "mailer/core/config.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/nodelist_browser.h"
#include "mailer/outbound/outbound_ui.h"
#include "support/lang.h"

void node_details(const char* address) {
  if (!address || !address[0]) return;
  char dial[kDialSize] = "";
  // The look-up fills the shared node_record as well as dial, so it has to run before anything
  // below reads the record. A dial text left empty shows as blanks.
  get_phone(address, dial, 1);
  WindowPtr w = make_window(65, 6, GetResource("DETAILS1"), colour(CLR_MESSAGE_BOX));
  if (!w) return;
  const _NodeRecord& n = node_record;
  char text[300];
  std::snprintf(text, sizeof text, " %-29s %23s, %lu bps", shown_text(n.system_name).c_str(),
                shown_text(n.address).c_str(), static_cast<unsigned long>(n.speed));
  put_cut(w.get(), 0, 0, text);
  std::snprintf(text, sizeof text, " %-30s %32s", shown_text(n.location).c_str(),
                shown_text(n.sysop).c_str());
  put_cut(w.get(), 0, 1, text);
  // Flags longer than 34 characters run on into the rows below row 2, which is why the key prompt
  // stands apart on row 5.
  put_dial_and_flags(w.get(), 2, shown_text(dial), shown_text(n.flags));
  put_centred(w.get(), 5, GetResource("PRESSKEYCONT"));
  w->w_showw(7, 8);
  w->w_readkey(0);
}
