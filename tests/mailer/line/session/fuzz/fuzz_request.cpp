// Any bytes as the request file (.REQ) of a caller, served from a request
// directory and a magic-name file: what is queued lies in the request directory
// or is the magic file, is never one of the mailer's working files nor a FIFO,
// and a dot-file only when the request spells its whole name.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "fake_line.h"
#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "mailer/line/procesfr.h"
#include "mailer/line/remote_info.h"
#include "mailer/line/zmodem.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/lang.h"
#include "tests/fuzz/fuzz_input.h"

namespace fs = std::filesystem;

namespace {

// Creates the folder first, then stores its path with a closing slash, because file names are
// later appended to it directly; field must have room for kPathSize bytes.
void set_dir(char* field, const std::string& name) {
  fs::create_directories(fuzz::scratch() + name);
  std::snprintf(field, kPathSize, "%s%s/", fuzz::scratch().c_str(), name.c_str());
}

void setup() {
  // Static because set_clock gets its address and the clock is needed long after setup returns.
  static plat::FakeClock clock;
  plat::set_clock(&clock);
  clock.set_local(2026, 12, 17, 4, 13, 36);
  LoadResource(QZ_SOURCE_DIR "/lang/TSRON.LNG");
  plat::use_headless_screen(80, 25);
  const std::string& root = fuzz::scratch();
  set_default_config(cfg);
  set_default_modem_block(modem_block);
  modem_block.max_rate = 33600;
  // Clears every event before slot 0 is filled; the other order would wipe the base event.
  for (auto& e : event_table) e = _EventRecord{};
  set_base_event(event_table[0]);
  event_table[0].letter = 'A';
  std::snprintf(cfg.main_address, sizeof cfg.main_address, "2:999/2");
  parse_main_address(cfg);
  set_line_number(nullptr);
  std::snprintf(cfg.main_path, kPathSize, "%s", root.c_str());
  set_dir(cfg.inbound_dir, "in");
  set_dir(cfg.netmail_dir, "net");
  set_dir(cfg.packets_dir, "pkt");
  set_dir(cfg.flag_dir, "flags");
  cfg.log_file[0] = '\0';
  std::snprintf(receive_directory, sizeof receive_directory, "%s", cfg.inbound_dir);
  fs::create_directories(root + "pub");
  fuzz::write_file(root + "pub/FILES.TXT", std::string(1000, 'f'));
  fuzz::write_file(root + "pub/OTHER.TXT", std::string(500, 'o'));
  // Lies beside pub, not in it, so queuing it fails the prefix check.
  fuzz::write_file(root + "secret.txt", "private");
  fuzz::write_file(root + "pub/.htpasswd", "admin:secret");
  // Together with UPLOAD.ZIP below this makes an upload still in progress; neither name may be
  // queued.
  fuzz::write_file(root + "pub/.qz-partial.UPLOAD.ZIP", "");
  fuzz::write_file(root + "pub/UPLOAD.ZIP", "half");
  ::mkfifo((root + "pub/PIPE").c_str(), 0600);
  fuzz::write_file(root + "dirs.ctl", "; directories\r\n" + root + "pub\r\n");
  // Both magic targets lie in pub, so one prefix check covers directory hits and magic files
  // alike.
  fuzz::write_file(root + "magic.ctl", "NEWS " + root + "pub/FILES.TXT\r\nSECRET " + root +
                                           "pub/OTHER.TXT Sesame\r\nSHORT\r\n");
  std::snprintf(cfg.request_file[0], kPathSize, "%sdirs.ctl", root.c_str());
  std::snprintf(cfg.request_file[2], kPathSize, "%smagic.ctl", root.c_str());
  cfg.request_policy = REQPOL_EVERYBODY;
  remote = _RemoteInfo{};
  std::snprintf(remote.addresses, sizeof remote.addresses, "2:999/1");
  std::snprintf(remote.main_address, sizeof remote.main_address, "2:999/1");
  remote.protocol = 'Z';
  connect_rate = 33600;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static initialiser runs setup on the first input only; later inputs reuse the same tree
  // and configuration.
  static const bool once = (setup(), true);
  (void)once;
  static FakeLine line;
  line = FakeLine{};
  fake_line = &line;
  // The name is our own net and node in hex: 2:999/2 gives 03E7 and 0002. Each input replaces the
  // file.
  fuzz::write_file(std::string(cfg.inbound_dir) + "03E70002.REQ", fuzz::as_text(data, size));
  process_file_requests();
  const std::string pub = fuzz::scratch() + "pub/";
  const std::string_view text = fuzz::as_text(data, size);
  // Looks for the name anywhere in the request, ignoring case, so ".HTPASSWD" counts as spelling
  // .htpasswd. The casts keep bytes above 127 valid for tolower.
  const auto spelled = [&](const char* name) {
    const std::string_view n(name);
    return std::search(text.begin(), text.end(), n.begin(), n.end(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
  };
  for (const _SendQueueEntry* e = requested_files; e; e = e->next) {
    if (std::strncmp(e->path, pub.c_str(), pub.size()) != 0) std::abort();
    const char* name = e->path + pub.size();
    // 12 is the length of ".qz-partial.", so any name with that prefix aborts, whatever follows
    // it.
    if (strcasecmp(name, "UPLOAD.ZIP") == 0 || strcasecmp(name, "PIPE") == 0 ||
        strncasecmp(name, ".qz-partial.", 12) == 0)
      std::abort();
    // A request of "*" that queued .htpasswd would abort here; one containing ".htpasswd" may have
    // it.
    if (name[0] == '.' && !spelled(name)) std::abort();
  }
  // The list is global, so it is emptied after the checks; otherwise the next input would be
  // judged by this one's entries.
  free_requested_files();
  free_failure_replies();
  // Messages left in the netmail folder would otherwise pile up from input to input.
  for (const auto& e : fs::directory_iterator(cfg.netmail_dir)) fs::remove(e.path());
  fake_line = nullptr;
  return 0;
}
