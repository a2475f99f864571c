// Any bytes as the control file QZNC.CTL, read in both passes, beside a small
// nodelist and point list that its lines may name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nodecomp/compiler.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::scratch();
  // Set up once per process: the two lists are written on the first input and reused by later
  // ones, while the control file is written anew each time.
  static const bool lists = [&] {
    fuzz::write_file(dir + "NODELIST.123",
                     "Zone,2,Europe,Here,Zc,-Unpublished-,300,XA\r\n"
                     "Host,999,Net_999,There,Nc,49-30-1234,9600,CM,XA\r\n"
                     ",1,One,There,Alice_A,49-30-5678,33600,V34,CM\r\n"
                     "Hub,10,Hub,There,Bob_B,49-30-9999,9600,XA\r\n");
    fuzz::write_file(dir + "POINTS.TXT",
                     "Boss,2:999/1\r\n,1,Point_one,There,Carol_C,-Unpublished-,300,\r\n");
    return true;
  }();
  (void)lists;
  fuzz::write_file(dir + "QZNC.CTL", fuzz::as_text(data, size));
  nc::CompileRun run;
  run.settings.nodelist_dir = dir;
  run.settings.main_path = dir;
  run.settings.main_zone = 2;
  run.quiet = true;
  run.task_number = 3;
  // Aborting makes a failed set-up show as a crash instead of a run that tests nothing.
  if (idx_create_tree((dir + "TSRON.NDX").c_str(), &run.node_index, 1) != 1) std::abort();
  if (idx_create_tree((dir + "QZNAMES.NDX").c_str(), &run.name_index, 1) != 1) std::abort();
  run.file_map.reset(std::fopen((dir + "FILEIDX.QZX").c_str(), "w"));
  if (std::FILE* control = std::fopen((dir + "QZNC.CTL").c_str(), "rb")) {
    // Both passes share one run and one open control file, so the second starts from the state the
    // first left behind.
    for (int pass : {0, 1}) {
      run.pass = pass;
      // The result is ignored, since refusing a control file is a valid outcome.
      nc::run_pass(run, control);
    }
    std::fclose(control);
  }
  // Everything is closed before returning, because the next input creates files of the same names.
  idx_close_tree(&run.node_index);
  idx_close_tree(&run.name_index);
  run.file_map.reset();
  return 0;
}
