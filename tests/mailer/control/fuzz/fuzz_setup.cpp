// Any SETUP.QZ and per-line files for line 1. The first piece of the input is
// laid over a good SETUP.QZ (exclusive or, so that zero bytes keep it good); the
// checksum is made right again unless the piece changes it, so that the fuzzer
// reaches past the check. The log file and the main path stay ours. The further
// pieces are the line's modem block, its event table and PASSWORD.QZ as they
// stand; an empty piece is a missing file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "layouts/line_files.h"
#include "mailer/control/read_config.h"
#include "mailer/control/startup.h"
#include "platform/clock.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static plat::FakeClock clock;  // the error boxes wait on it
  const std::string& dir = fuzz::scratch();
  static const _SetupConfig good = [&] {
    plat::set_clock(&clock);
    setenv("QZ", dir.c_str(), 1);
    set_line_number("1");
    _SetupConfig c{};
    set_default_config(c);
    std::snprintf(c.main_path, sizeof c.main_path, "%s", dir.c_str());
    c.log_file[0] = '\0';
    stamp_config_checksum(c);
    return c;
  }();
  const auto parts = fuzz::pieces(data, size, 4);

  _SetupConfig setup = good;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&setup);
  const std::string_view lay = parts[0].substr(0, sizeof setup);
  for (std::size_t i = 0; i < lay.size(); ++i) {
    const bool ours = (i >= offsetof(_SetupConfig, log_file) &&
                       i < offsetof(_SetupConfig, log_file) + sizeof setup.log_file) ||
                      (i >= offsetof(_SetupConfig, main_path) &&
                       i < offsetof(_SetupConfig, main_path) + sizeof setup.main_path);
    if (!ours) bytes[i] ^= static_cast<std::uint8_t>(lay[i]);
  }
  bool checksum_changed = false;
  const std::size_t at = offsetof(_SetupConfig, checksum);
  for (std::size_t i = at; i < at + sizeof setup.checksum && i < lay.size(); ++i)
    checksum_changed |= lay[i] != 0;
  if (!checksum_changed) stamp_config_checksum(setup);
  fuzz::write_file(dir + "SETUP.QZ",
                   std::string_view(reinterpret_cast<const char*>(&setup), sizeof setup));

  const LineFile kinds[] = {LineFile::modem_block, LineFile::events, LineFile::passwords};
  for (int i = 0; i < 3; ++i) {
    const std::string name = line_file_name(kinds[i], dir.c_str(), 1);
    std::remove(name.c_str());
    if (!parts[i + 1].empty()) fuzz::write_file(name, parts[i + 1]);
  }

  read_config();
  // Every text of the configuration ends inside its field.
  if (strnlen(cfg.main_address, sizeof cfg.main_address) == sizeof cfg.main_address ||
      strnlen(cfg.system_name, sizeof cfg.system_name) == sizeof cfg.system_name ||
      strnlen(modem_block.ok, sizeof modem_block.ok) == sizeof modem_block.ok)
    std::abort();
  for (const _PasswordItem* p = password_list; p; p = p->next)
    if (strnlen(p->password, sizeof p->password) == sizeof p->password) std::abort();
  free_password_list();
  return 0;
}
