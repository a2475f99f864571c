// The nodelist compiler: reads QZNC.CTL and the nodelists and point lists it names,
// and builds the node index TSRON.NDX, the sysop-name index QZNAMES.NDX and the
// list-file map FILEIDX.QZX in the nodelist directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_ptr.h"
#include "support/index_file.h"

namespace nc {

using _IndexFile = IndexFileT<IndexCompilerVariant>;
using _IndexEntry = IndexEntryT<IndexCompilerVariant>;

using plat::FilePtr;

// What the compiler takes from SETUP.QZ.
struct Settings {
  std::string main_path;         // where QZNC.CTL lies
  std::string nodelist_dir;      // the lists and the three output files
  std::uint16_t main_zone = 0;   // the zone until a list says otherwise
  bool name_index = false;       // build QZNAMES.NDX
  bool names_as_written = false; // name keys keep first names first
};

// The console's keys; tests put their own here.
struct KeyInput {
  bool (*waiting)();
  int (*read)();
};

// The entry being built from one list line.
struct NodeEntry {
  char type = 'N';
  char status = '@';
  std::uint16_t number = 0;
  char system_name[256] = {};
  char location[256] = {};
  char sysop[256] = {};
  char phone[256] = {};
  char speed[256] = {};
  char flags[256] = {};
  char address[40] = {};  // empty: the line makes no entry
  long offset = 0;        // the line's byte offset in its list file
};

// Everything one run keeps.
struct CompileRun {
  Settings settings;
  int task_number = 0;
  int pass = 0;                 // 0 node index, 1 name index
  std::uint16_t file_number = 0;
  bool excluded[256] = {};
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t hub = 0;
  std::uint16_t boss = 0;       // node number of the point list's boss
  bool quiet = false;
  NodeEntry entry;
  _IndexFile node_index;
  _IndexFile name_index;
  FilePtr file_map;             // FILEIDX.QZX
  KeyInput keys{};
};

// The whole program; returns its exit code (fatal errors exit at once).
int qznc_main(int argc, char** argv, KeyInput keys);

// Writes "Fatal error" with the text and ends the run with code 3.
[[noreturn]] void fatal(const char* text);

// The alarm after an index file error: two rounds of beeps.
void alarm_tune();

// Asks whether to compile and waits up to 20 seconds: true for y; false for n
// and after the time-out, which is reported.
bool confirm_compile(const KeyInput& keys);

// SETUP.QZ: false when it cannot be opened; *bytes_read tells a short file.
bool read_settings(const std::string& path, Settings& out, long* bytes_read);

// The path with its "$TASK$" replaced by the line number (removed without one).
std::string expand_task(const std::string& path, int task_number);

// One pass over the control file, from its start. False on a read error.
bool run_pass(CompileRun& run, std::FILE* control);

// The words of an Exclude line after the keyword.
void exclude_zones(CompileRun& run, char* words);

// The file a control line names (joined: the nodelist directory and the name):
// the path to open and the name for the map. False, after a message, when
// nothing matches.
bool find_list_file(const std::string& joined, const char* name, std::string& path,
                    std::string& map_name);

// Compiles one list file into the index of the current pass. The address of its
// control line (zone, net, node; 0 = not given).
void compile_list(CompileRun& run, const std::string& path, const std::string& map_name,
                  bool point_list, std::uint16_t zone, std::uint16_t net, std::uint16_t node);

class LineBuf;
// Line readers: 0 at the end of the list, 1 for a line consumed (an entry when
// the address is not empty), 2 for a line of an excluded zone or a Boss line.
int read_nodelist_line(CompileRun& run, LineBuf& lines);
int read_pointlist_line(CompileRun& run, LineBuf& lines);

// Adds the keys of the current entry for the current pass: 0 when the entry has
// no address, else 1.
int add_keys(CompileRun& run);

// Writes the number as printf's "%0*ld" does (a minus sign counts in the width)
// with a NUL after it; returns the end, where the NUL is.
char* put_decimal(char* out, long value, int width);

// The keys themselves, written with a NUL into out, which holds kKeyMax + 1
// bytes; they return the key's length.
constexpr size_t kKeyMax = 65;
size_t write_node_key(char* out, char type, const char* address, std::uint16_t file_number,
                      std::uint16_t hub, char status);
size_t write_name_key(char* out, const char* sysop, const char* address, bool names_as_written);
// The same keys as strings.
std::string node_key(char type, const char* address, std::uint16_t file_number,
                     std::uint16_t hub, char status);
std::string name_key(const char* sysop, const char* address, bool names_as_written);

}  // namespace nc
