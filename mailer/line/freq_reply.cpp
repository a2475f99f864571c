// The netmail reply that tells the remote which of its requests were refused, and
// why; it goes out with the rest of the session's work.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/line/procesfr.h"
#include "mailer/line/remote_info.h"
#include "mailer/core/log_fmt.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/task_list.h"
#include "platform/clock.h"
#include "platform/file_ptr.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

constexpr const char* kVersion = "1.04";

struct Address {
  unsigned short zone = 0, net = 0, node = 0, point = 0;
};

// The first address of the list, without domain.
Address first_address(const char* list) {
  // A null list is treated as empty and gives 0:0/0. From "1:2/3.4@net 1:2/5" the text keeps
  // "1:2/3.4".
  char text[64];
  std::snprintf(text, sizeof text, "%s", list ? list : "");
  text[std::strcspn(text, "@ ")] = '\0';
  Address a;
  std::sscanf(text, "%hu:%hu/%hu", &a.zone, &a.net, &a.node);
  // The point is read separately, so an address without one keeps 0. The domain is already cut
  // off, so a dot inside it cannot be mistaken for the start of a point.
  if (const char* dot = std::strchr(text, '.')) std::sscanf(dot + 1, "%hu", &a.point);
  return a;
}

std::string reply_text() {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "\r\n\n                 -----------------------------------\r\n"
                "                 Message created by %s %s\r\n"
                "                 -----------------------------------\r\n\r\n"
                "  Your file request has not been succesfully completed due to:\r\n\r\n\r\n",
                product_title, kVersion);
  std::string text = buf;
  for (const _FreqReplyEntry* e = failure_replies; e; e = e->next) {
    // The widths both pad and cut, so a long name or reason cannot break the columns or overrun
    // buf.
    std::snprintf(buf, sizeof buf, " %-15.15s %-62.62s\r\n", e->name, e->reason);
    text += buf;
  }
  text += "\r\n ----------------------------------------------------------------------\r\n";
  const char* appendix = cfg.request_file[4];
  // The appendix is optional: with no name set, or a file that does not open, the text simply ends
  // after the rule.
  if (appendix[0]) {
    if (plat::FilePtr f{plat::fopen_regular_ci(appendix)}) {
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    }
  }
  return text;
}

// A new message file one above the highest number; another line may take the
// number meanwhile, so the next free one is used.
plat::FilePtr create_message(long& number, std::string& path) {
  for (number = msg_next_number(cfg.netmail_dir); number <= kMaxMsgNumber; ++number) {
    // The number is joined directly to the directory, so cfg.netmail_dir must end with its
    // separator.
    path = std::string(cfg.netmail_dir) + std::to_string(number) + ".MSG";
    // Mode "x" refuses an existing file, so checking and creating are one step. If 42 is taken
    // meanwhile, EEXIST leads on to 43; any other error ends the search with a null file.
    plat::FilePtr f(plat::fopen_ci(path, "wbx"));
    if (f || errno != EEXIST) return f;
  }
  return nullptr;
}

}  // namespace

void write_failure_reply(const char* addresses) {
  const Address to = first_address(addresses);
  const Address own{cfg.main_zone, cfg.main_net, cfg.main_node, cfg.main_point};

  // Fields not set below stay zero.
  _MsgHeader h{};
  std::snprintf(h.from, sizeof h.from, "%.35s", product_title);
  std::snprintf(h.to, sizeof h.to, "%.35s", remote.sysop[0] ? remote.sysop : "Sysop");
  std::snprintf(h.subject, sizeof h.subject, "%s", GetResource("FAILREQTIT"));
  msg_format_now(h.date);
  h.orig_node = own.node;
  h.orig_net = own.net;
  h.orig_zone = own.zone;
  h.dest_node = to.node;
  h.dest_net = to.net;
  h.dest_zone = to.zone;
  h.attr = MSG_PRIVATE | MSG_KILL;

  char line[128];
  std::string text;
  const unsigned long stamp = static_cast<unsigned long>(plat::clock().epoch());
  // The point is left out of the address when it is 0. The time in hexadecimal serves as the
  // serial number.
  if (own.point)
    std::snprintf(line, sizeof line, "\x01MSGID: %hu:%hu/%hu.%hu %lx\r", own.zone, own.net,
                  own.node, own.point, stamp);
  else
    std::snprintf(line, sizeof line, "\x01MSGID: %hu:%hu/%hu %lx\r", own.zone, own.net, own.node,
                  stamp);
  text += line;
  if (to.point) {
    std::snprintf(line, sizeof line, "\x01TOPT %hu\r", to.point);
    text += line;
  }
  if (own.point) {
    // The string is split because "F" is a hexadecimal digit and would otherwise be read as part
    // of the \x01 escape.
    std::snprintf(line, sizeof line, "\x01" "FMPT %hu\r", own.point);
    text += line;
  }
  // The destination comes first and our own address second, each with its point only if it has
  // one.
  std::snprintf(line, sizeof line, "\x01INTL %hu:%hu/%hu", to.zone, to.net, to.node);
  text += line;
  if (to.point) text += "." + std::to_string(to.point);
  std::snprintf(line, sizeof line, " %hu:%hu/%hu", own.zone, own.net, own.node);
  text += line;
  if (own.point) text += "." + std::to_string(own.point);
  text += "\r";
  text += reply_text();
  std::snprintf(line, sizeof line, "\r--- %s %s\r", product_title, kVersion);
  text += line;

  long number = 0;
  std::string path;
  plat::FilePtr f = create_message(number, path);
  // Closing is part of the test because buffered text may fail to reach the disk only then.
  // release() hands the file over, so that it is not closed a second time.
  if (!f || std::fwrite(&h, sizeof h, 1, f.get()) != 1 ||
      std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() ||
      std::fclose(f.release()) != 0) {
    log_fmt('?', GetResource("UNABLETOCREATEF"), path.c_str());
    if (!path.empty()) plat::unlink_ci(path);
    return;
  }

  // The message file is complete by now and stays, even if there is no task list or no task for
  // this address.
  if (!tasks) return;
  char destination[64];
  // The task is looked up with the point always written out, as in "1:2/3.0".
  std::snprintf(destination, sizeof destination, "%hu:%hu/%hu.%hu", to.zone, to.net, to.node,
                to.point);
  if (!tasks->Find(destination, 1)) return;
  tasks->AddMessage(std::to_string(number).c_str(), static_cast<std::uint32_t>(text.size()), 0, 0);
  tasks->SetFlags(TASK_HOLD);
}
