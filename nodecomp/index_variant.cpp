// The compiler's variant of the index-file library: a file error ends the run.
#include "support/index_file.h"

#include <cstdio>
#include <cstdlib>

#include "nodecomp/compiler.h"
#include "platform/console.h"
#include "support/index_file_impl.h"

QZ_INDEX_INSTANTIATE_VARIANT(IndexCompilerVariant)

void IndexCompilerVariant::file_error(const char* message, long position) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "\n  %s - Posicion: %ld\n", message, position);
  plat::console_write(buf);
  plat::console_write("\nPrograma abortado\n\n");
  nc::alarm_tune();
  std::exit(1);
}
