// Test rig: the mailer's netmail routines from the command line.
//
//   qznetmail [settings] write ORIG DEST FROM TO SUBJECT ATTR TEXTFILE   prints the new file
//   qznetmail [settings] pack TASK NUMBER...                             prints the packet
//   qznetmail [settings] unpack                                          prints the count;
//                                                                         exit 1 when a packet failed
//
// settings: -main ADDR  -aka ADDR (up to 20)  -netmail DIR  -inbound DIR  -secure DIR
//           -packets DIR  -password TEXT  -called  -keepempty
// Log lines go where the mailer's log goes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/control/up_calls_install.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/line_state.h"
#include "mailer/line/remote_info.h"
#include "mailer/core/address.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/pack.h"
#include "mailer/outbound/task_list.h"
#include "mailer/outbound/unpack.h"
#include "platform/paths.h"
#include "support/lang.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qznetmail [settings] write ORIG DEST FROM TO SUBJECT ATTR TEXTFILE\n"
               "       qznetmail [settings] pack TASK NUMBER...\n"
               "       qznetmail [settings] unpack\n");
  return 2;
}

void set(char* field, std::size_t size, const char* value) {
  std::size_t n = strnlen(value, size - 1);
  std::memcpy(field, value, n);
  field[n] = 0;
}

int write_message(char** a) {
  std::string text;
  if (std::FILE* in = std::fopen(a[6], "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
    std::fclose(in);
  } else {
    std::perror(a[6]);
    return 1;
  }
  std::string path = std::string(cfg.netmail_dir) +
                     std::to_string(msg_next_number(cfg.netmail_dir)) + ".MSG";
  _MsgAttr attr = static_cast<_MsgAttr>(std::strtoul(a[5], nullptr, 0));
  plat::FilePtr f = msg_write_header(path, a[0], a[1], a[2], a[3], a[4], attr);
  if (!f || std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}

// The packet password: the node password of the remote, which here is the task.
std::string packet_password;

int pack(int argc, char** a) {
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", a[0]);
  _PasswordItem item{};
  if (!packet_password.empty()) {
    std::snprintf(item.address, sizeof item.address, "%s", addr_normalize(a[0]));
    std::snprintf(item.password, sizeof item.password, "%s", packet_password.c_str());
    password_list = &item;
  }
  TaskList task_list;
  tasks = &task_list;
  tasks->NewTask(a[0]);
  for (int i = 1; i < argc; ++i) tasks->AddMessage(a[i], 0, 0, 0);
  const char* path = pack_netmail();
  tasks = nullptr;
  password_list = nullptr;
  if (!path || !*path) return 1;
  std::printf("%s\n", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  install_up_calls();
  LoadResource((plat::program_dir() + "TSRON.LNG").c_str());
  std::snprintf(product_title, sizeof product_title, "Tessaron/2+");
  auto& s = cfg;
  set_default_config(s);  // paths of our own below
  session_direction = 2;
  int akas = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string o = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (o == "-called") {
      session_direction = 1;
      continue;
    }
    if (o == "-keepempty") {
      s.delete_empty_packets = 0;
      continue;
    }
    ++i;
    if (o == "-main") set(s.main_address, sizeof s.main_address, v);
    else if (o == "-aka" && akas < 20) set(s.aka[akas++], sizeof s.aka[0], v);
    else if (o == "-netmail") set(s.netmail_dir, sizeof s.netmail_dir, v);
    else if (o == "-inbound") set(s.inbound_dir, sizeof s.inbound_dir, v);
    else if (o == "-secure") set(s.secure_inbound_dir, sizeof s.secure_inbound_dir, v);
    else if (o == "-packets") set(s.packets_dir, sizeof s.packets_dir, v);
    else if (o == "-password") packet_password = v;
    else return usage();
  }
  parse_main_address(cfg);
  if (!s.secure_inbound_dir[0])
    set(s.secure_inbound_dir, sizeof s.secure_inbound_dir, s.inbound_dir);
  if (i >= argc) return usage();
  std::string cmd = argv[i++];
  if (cmd == "write" && argc - i == 7) return write_message(argv + i);
  if (cmd == "pack" && argc - i >= 2) return pack(argc - i, argv + i);
  if (cmd == "unpack" && argc == i) {
    bool failed = false;
    std::printf("%d\n", unpack_netmail(&failed));
    return failed ? 1 : 0;
  }
  return usage();
}
