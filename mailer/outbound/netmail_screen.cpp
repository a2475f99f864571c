// The netmail screens' windows and their header panel.
#include "mailer/outbound/netmail_screen.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/outbound/netmail_ui.h"
#include "support/lang.h"

namespace {

constexpr int kPanelRows = 6;
constexpr int kRowsAround = 7;  // the panel and the status line
constexpr int kRuleLength = 80;
constexpr char kRuleChar = '\xC4';
constexpr std::size_t kAttrTextLimit = 60;
constexpr std::size_t kNameMax = sizeof(_MsgHeader::from);

}  // namespace

std::string msg_address_text(unsigned zone, unsigned net, unsigned node, unsigned point) {
  char text[40];
  // A point of 0 is left out: 2, 341, 14 and 0 give 2:341/14, while point 5 gives 2:341/14.5.
  if (point)
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", zone, net, node, point);
  else
    std::snprintf(text, sizeof text, "%u:%u/%u", zone, net, node);
  return text;
}

NetmailScreen::NetmailScreen(_mensaje::StatusFunc status) {
  const int cols = ventana::w_getmaxcol();
  const int rows = ventana::w_getmaxfil();
  const int attr = colour(CLR_LOG_TEXT);
  panel_ = make_plain_window(cols, kPanelRows, attr);
  status_ = make_plain_window(cols, 1, colour(CLR_BOTTOM_ROW));
  // Returning here leaves editor_ null, which ok() reports, so callers must test ok() before they
  // use editor(). With 7 rows or fewer the editor would get no row at all.
  if (!panel_ || !status_ || rows <= kRowsAround) return;
  panel_->w_showw(0, 0);
  status_->w_showw(0, rows - 1);
  // On a 25-row screen the editor gets 18 rows, 6 to 23, between the panel and the status line on
  // row 24.
  editor_ = std::make_unique<_mensaje>(cols, rows - kRowsAround, attr);
  editor_->setbordertype(3);
  editor_->setshadow(0);
  // The editor gets a plain pointer while status_ keeps ownership. editor_ is declared after
  // status_, so it is destroyed first and the window outlives it.
  editor_->set_status_window(status_.get());
  editor_->set_status_func(status);
  editor_->opendisp(0, kPanelRows);
}

void NetmailScreen::show_status(ventana* w, const char* text) {
  if (!w) return;
  w->w_cls();
  put_cut(w, 1, 0, text);
}

std::string msg_attr_text(_MsgAttr attributes) {
  std::string text;
  for (const MsgAttrName& a : msg_attr_names) {
    // The limit is tested before a name is added, so the text can pass 60 characters by the last
    // name and its blank.
    if (text.size() >= kAttrTextLimit) break;
    if (attributes & a.bit) text += std::string(a.name) + " ";
  }
  return text;
}

void show_msg_header(const char* from_name, const char* from_address, const char* to_name,
                     const char* to_address, const char* subject, _MsgAttr attributes,
                     std::time_t time, ventana* panel) {
  if (!panel) return;
  panel->w_cls();
  const std::string rule(kRuleLength, kRuleChar);
  // The rule is cut to a panel narrower than 80 columns; a wider one still gets 80 characters.
  panel->w_putsxy(0, 0, rule.substr(0, static_cast<std::size_t>(panel->w_sx())).c_str());
  panel->w_putsxy(0, 5, rule.substr(0, static_cast<std::size_t>(panel->w_sx())).c_str());
  char text[400];
  // The resource texts serve as format strings, so their conversions must match the arguments here
  // and below in number, type and order. A result longer than 399 characters is cut.
  std::snprintf(text, sizeof text, GetResource("ATTRIB"), msg_attr_text(attributes).c_str());
  put_cut(panel, 1, 1, text);
  std::snprintf(text, sizeof text, GetResource("FROM"), shown_text(from_name, kNameMax).c_str(),
                shown_text(from_address).c_str(), msg_shown_date(time).c_str());
  put_cut(panel, 1, 2, text);
  std::snprintf(text, sizeof text, GetResource("TO"), shown_text(to_name, kNameMax).c_str(),
                shown_text(to_address).c_str());
  put_cut(panel, 1, 3, text);
  const std::string about = shown_text(subject, sizeof(_MsgHeader::subject));
  if (attributes & (MSG_FILE | MSG_FREQ))
    std::snprintf(text, sizeof text, GetResource("FILE"), about.c_str());
  else
    std::snprintf(text, sizeof text, GetResource("RE"), about.c_str());
  put_cut(panel, 1, 4, text);
}

void show_stored_header(const _MsgHeader& h, ventana* panel) {
  // Fields written elsewhere may fill their room without a NUL.
  const std::string from(h.from, strnlen(h.from, sizeof h.from));
  const std::string to(h.to, strnlen(h.to, sizeof h.to));
  const std::string subject(h.subject, strnlen(h.subject, sizeof h.subject));
  // The attributes come from the global msg_attr and not from h, so this must run before another
  // header is read. The temporary strings live until the call returns, which keeps their c_str()
  // pointers valid.
  show_msg_header(
      from.c_str(), msg_address_text(h.orig_zone, h.orig_net, h.orig_node, h.orig_point).c_str(),
      to.c_str(), msg_address_text(h.dest_zone, h.dest_net, h.dest_node, h.dest_point).c_str(),
      subject.c_str(), msg_attr, msg_date_time(h.date, sizeof h.date), panel);
}
