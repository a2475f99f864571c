// Any bytes as ROUTE.QZ: the sections of two events loaded, their routing lists
// and route targets read and asked about, and everything freed again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mailer/core/config.h"
#include "mailer/control/eventos.h"
#include "mailer/core/pattern_node.h"
#include "mailer/outbound/routes.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Aborts when a text fills its whole field, since strnlen then found no terminating zero.
void check_list(const _PatternNode* n) {
  for (; n; n = n->next)
    if (strnlen(n->text, sizeof n->text) == sizeof n->text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    set_default_config(cfg);
    cfg.log_file[0] = '\0';
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", fuzz::scratch().c_str());
    return true;
  }();
  (void)once;
  fuzz::write_file(fuzz::scratch() + "ROUTE.QZ", fuzz::as_text(data, size));
  for (char letter : {'A', 'B'}) {
    // Owns the section's text until the end of the pass, after its last use; null skips the
    // letter.
    std::unique_ptr<char[]> text(load_route_section(letter));
    if (!text) continue;
    for (const char* keyword : {"SEND-TO", "POLL", "HOLD", "NO-ROUTE", "DENY"}) {
      // The head comes from new as well, so that the loop below can delete the whole chain from
      // the head on.
      auto* list = new _PatternNode{};
      Eventos::carga(Eventos::Valores(text.get(), keyword).c_str(), list);
      check_list(list);
      while (list) {
        _PatternNode* next = list->next;
        delete list;
        list = next;
      }
    }
    read_route_lines(text.get());
    // The answers are ignored; the lookups only have to survive whatever targets the file
    // produced.
    for (const char* address : {"2:999/1", "2:999/1.5", "1:1/0", "3:633/280"}) {
      FindRouteTarget(address);
      FindFilesTarget(address);
    }
    // Freed for each letter, so that B is asked about without A's targets.
    FreeRoutes();
  }
  return 0;
}
