// The tables of the nodelist look-up, shared by its source files: the list-file
// map and the manual phone numbers, loaded on first use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_ptr.h"

struct _ListFile {
  std::string path;        // nodelist directory + name, up to 259 characters
  std::uint16_t number;    // the file number in the index keys
  plat::FilePtr handle;    // open only while a look-up runs
};

struct _ManualPhone {
  char address[51];        // canonical form
  char number[81];
};

struct _PhoneTables {
  std::vector<_ListFile> files;
  std::vector<_ManualPhone> manual;   // in file order
  // A node index that cannot be used was logged: the scheduler looks the same
  // nodes up over and over, and once is enough until a look-up works again.
  bool index_fault_logged = false;
};

// The loaded tables, loading them when missing; null when they cannot be made.
_PhoneTables* phone_tables();
