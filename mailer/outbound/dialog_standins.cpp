// STAND-INS: see dialog_standins.h.
#include "mailer/outbound/dialog_standins.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mailer/control/config.h"
#include "platform/paths.h"
#include "ventanas/DList.h"
#include "ventanas/ventana.h"

namespace standin {

namespace {

long write_message(const char* from_address, const char* from_name, const char* to_name,
                   const char* to_address, const char* subject, _MsgAttr attributes,
                   const char* folder) {
  long number = msg_next_number(folder);
  // A number past the limit writes nothing and gives 0, the same answer as a header that cannot be
  // written.
  if (number > kMaxMsgNumber) return 0;
  // The folder is joined as it stands, so it must already end in a separator.
  std::string path = std::string(folder) + std::to_string(number) + ".MSG";
  plat::FilePtr f = msg_write_header(path, from_address, to_address, from_name, to_name, subject,
                                     attributes);
  if (!f) return 0;
  const std::size_t slash = path.find_last_of("/\\");
  // The number is read back from path after the write. For "net/12.MSG" the scan starts at the "1"
  // and strtol stops at the dot, giving 12.
  return std::strtol(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), nullptr, 10);
}

}  // namespace

int browse_by_address(const char*) { return -1; }
int search_by_sysop(char*) { return -1; }

std::uint16_t ask_yes_no(const char* text) {
  const int width = static_cast<int>(std::strlen(text)) + 7;
  std::unique_ptr<ventana> w(new ventana(width, 3, nullptr, nullptr, colour_table[CLR_DIALOG]));
  w->w_putsxy(3, 1, text);
  // Centres the box: a 10-character question makes it 17 wide, so on an 80-column screen it starts
  // at column 31.
  w->w_showw((ventana::w_getmaxcol() - width) / 2, 10);
  std::uint16_t key = w->w_readkey(0);
  // Codes from 0x100 up are returned as they are, because tolower is defined only for unsigned
  // char values and EOF.
  return key < 0x100 ? static_cast<std::uint16_t>(std::tolower(key)) : key;
}

long netmail_write(const char* from_address, const char* from_name, const char* to_name,
                   const char* to_address, const char* subject, _MsgAttr attributes,
                   const char* folder) {
  return write_message(from_address, from_name, to_name, to_address, subject, attributes, folder);
}

long netmail_write_plain(const char* from_address, const char* from_name, const char* to_name,
                         const char* to_address, const char* subject, _MsgAttr attributes,
                         const char* folder) {
  return write_message(from_address, from_name, to_name, to_address, subject, attributes, folder);
}

void netmail_read(const char*, unsigned) {}

DList* select_files(const char* mask, unsigned long) {
  std::vector<plat::DirEntry> found = plat::find_files(mask ? mask : "");
  if (found.empty()) return nullptr;
  DList* list = CreaDList();
  if (!list) return nullptr;
  for (const plat::DirEntry& e : found) {
    const std::string& path = e.path;
    // Each item gets its own copy, terminator included, because the strings in found are gone once
    // the function returns. A file whose copy cannot be allocated is left out and the rest are
    // still listed.
    char* data = static_cast<char*>(std::malloc(path.size() + 1));
    if (!data) continue;
    std::memcpy(data, path.c_str(), path.size() + 1);
    list->AddItem(data, 1, path.c_str(), kSortTail);
  }
  return list;
}

int ask_string(const char* prompt, char* buffer, int length, const char* title) {
  // The 4 extra columns are one before the prompt, one between prompt and field, and two after. An
  // 8-character prompt with a 25-character field gives width 37, with the field in columns 10 to
  // 34.
  const int width = static_cast<int>(std::strlen(prompt)) + length + 4;
  std::unique_ptr<ventana> w(new ventana(width, 1, title, nullptr, colour_table[CLR_DIALOG]));
  w->w_putsxy(1, 0, prompt);
  w->w_showw((ventana::w_getmaxcol() - width) / 2, 10);
  return w->edits(static_cast<int>(std::strlen(prompt)) + 2, 0, length, buffer, 0) ? 1 : 0;
}

}  // namespace standin
