// The mailer's variant of the index-file library.
#include "support/index_file.h"

#include "support/index_file_impl.h"

QZ_INDEX_INSTANTIATE_VARIANT(IndexMailerVariant)

bool idx_error_flag() { return IndexLibrary<IndexMailerVariant>::error_flag(); }

void idx_reset_library_for_tests() { IndexLibrary<IndexMailerVariant>::reset_for_tests(); }
