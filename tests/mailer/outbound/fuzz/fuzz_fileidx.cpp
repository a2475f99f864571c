// Any bytes as the list-file map FILEIDX.QZX (first piece) and as QZNC.CTL with
// its manual "Phone" lines (second piece): the tables keep their sizes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/phone_tables.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    set_default_config(cfg);
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", fuzz::scratch().c_str());
    std::snprintf(cfg.nodelist_dir, sizeof cfg.nodelist_dir, "%s", fuzz::scratch().c_str());
    return true;
  }();
  (void)once;
  const auto files = fuzz::pieces(data, size, 2);
  fuzz::write_file(fuzz::scratch() + "FILEIDX.QZX", files[0]);
  fuzz::write_file(fuzz::scratch() + "QZNC.CTL", files[1]);
  load_phone_tables();
  if (const _PhoneTables* t = phone_tables()) {
    for (const _ListFile& lf : t->files)
      if (lf.path.size() > 259) std::abort();
    for (const _ManualPhone& m : t->manual)
      if (strnlen(m.address, sizeof m.address) == sizeof m.address ||
          strnlen(m.number, sizeof m.number) == sizeof m.number)
        std::abort();
  }
  free_phone_tables();
  return 0;
}
