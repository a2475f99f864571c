// Any bytes as a nodelist and as a point list, compiled into both indexes: every
// key that lands in an index fits its key size and the record position points
// into the list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nodecomp/compiler.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void check_index(nc::_IndexFile& index, std::size_t list_size) {
  nc::_IndexEntry e;
  for (int r = idx_seek(&e, &index); r >= 0; r = idx_next(&e, &index) == 1 ? 1 : -2) {
    if (strnlen(e.key, sizeof e.key) == sizeof e.key) std::abort();
    if (e.position < 0 || static_cast<std::size_t>(e.position) > list_size) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::scratch();
  fuzz::write_file(dir + "NODELIST.001", fuzz::as_text(data, size));
  for (bool point : {false, true}) {
    nc::CompileRun run;
    run.settings.nodelist_dir = dir;
    run.settings.main_path = dir;
    run.settings.main_zone = 2;
    run.quiet = true;
    if (idx_create_tree((dir + "TSRON.NDX").c_str(), &run.node_index, 1) != 1) std::abort();
    if (idx_create_tree((dir + "QZNAMES.NDX").c_str(), &run.name_index, 1) != 1) std::abort();
    run.file_map.reset(std::fopen((dir + "FILEIDX.QZX").c_str(), "w"));
    for (int pass : {0, 1}) {
      run.pass = pass;
      nc::compile_list(run, dir + "NODELIST.001", "NODELIST.001", point, point ? 2 : 0,
                       point ? 999 : 0, point ? 1 : 0);
    }
    check_index(run.node_index, size);
    check_index(run.name_index, size);
    idx_close_tree(&run.node_index);
    idx_close_tree(&run.name_index);
    run.file_map.reset();
  }
  return 0;
}
