// Looking an address up in the node index and reading its nodelist line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/core/log.h"
#include "mailer/core/short_address.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/phone_tables.h"
#include "platform/paths.h"
#include "support/index_file.h"
#include "support/lang.h"

namespace {

constexpr int kLineMax = 511;

struct Address {
  int zone = 0, net = 0, node = 0, point = 0;
};

// The four parts of "zone:net/node.point"; missing parts stay 0. Parts wrap to
// 16 bits as the compiler's do.
Address read_address(const char* text) {
  Address a;
  std::sscanf(text, "%d:%d/%d.%d", &a.zone, &a.net, &a.node, &a.point);
  return a;
}

// The key the compiler gives the address: nodes with signed parts, points with
// unsigned ones, each five digits wide.
void index_key(const Address& a, char* key, std::size_t size) {
  if (a.point != 0) {
    std::snprintf(key, size, "P%05hu:%05hu/%05hu.%05hu", static_cast<unsigned short>(a.zone),
                  static_cast<unsigned short>(a.net), static_cast<unsigned short>(a.node),
                  static_cast<unsigned short>(a.point));
  } else {
    std::snprintf(key, size, "N%05hd:%05hd/%05hd", static_cast<short>(a.zone),
                  static_cast<short>(a.net), static_cast<short>(a.node));
  }
}

void copy_field(char* dst, std::size_t size, const char* src, std::size_t length) {
  length = std::min(length, size - 1);
  std::memcpy(dst, src, length);
  dst[length] = 0;
}

void underscores_to_blanks(char* s) { std::replace(s, s + std::strlen(s), '_', ' '); }

_ListFile* list_file(_PhoneTables& t, std::uint16_t number) {
  for (_ListFile& lf : t.files)
    if (lf.number == number) return &lf;
  return nullptr;
}

// Opens the list file when needed; a failed open is tried once more after every
// open list file was closed, in case the handles ran out.
std::FILE* open_list_file(_ListFile& lf) {
  if (lf.handle) return lf.handle.get();
  lf.handle.reset(plat::fopen_ci(lf.path, "rb"));
  if (!lf.handle) {
    close_list_files();
    lf.handle.reset(plat::fopen_ci(lf.path, "rb"));
  }
  return lf.handle.get();
}

// Reads the listed entry of the key into the node record; false when it is not
// listed or its line cannot be read.
bool read_listed(_PhoneTables& t, const char* key) {
  // Without its index the mailer calls no listed node: the log says why.
  auto index_fault = [&t] {
    if (!t.index_fault_logged) log_line(GetResource("NONODELISTIDX"), '?');
    t.index_fault_logged = true;
    return false;
  };
  if (!node_index || !node_index->handle) return index_fault();
  _IndexEntry entry;
  std::snprintf(entry.key, sizeof entry.key, "%s", key);
  if (idx_seek(&entry, node_index) < 0) return idx_error_flag() ? index_fault() : false;
  t.index_fault_logged = false;
  char found[sizeof entry.key] = "";
  unsigned short number = 0, hub = 0;
  char status[sizeof entry.key] = "";
  if (std::sscanf(entry.key, "%69s %hu %hu %69s", found, &number, &hub, status) < 1) return false;
  if (std::strcmp(found, key) != 0) return false;
  node_record.hub = hub;
  copy_field(node_record.flags, sizeof node_record.flags, status, std::strlen(status));
  _ListFile* lf = list_file(t, number);
  std::FILE* f = lf ? open_list_file(*lf) : nullptr;
  if (!f || std::fseek(f, entry.position, SEEK_SET) != 0) return false;
  char line[kLineMax + 1];
  if (!std::fgets(line, sizeof line, f)) return false;
  parse_node_line(line);
  return true;
}

}  // namespace

void parse_node_line(const char* line) {
  const char* end = line + std::strcspn(line, "\r\n");
  // Fields are the texts between commas; the flags are everything after the
  // speed. An empty field stays empty, as the compiler reads it.
  const char* p = line;
  auto next = [&](char* dst, std::size_t size) {
    const char* comma = std::find(p, end, ',');
    if (dst) copy_field(dst, size, p, static_cast<std::size_t>(comma - p));
    p = comma < end ? comma + 1 : end;
  };
  next(node_record.keyword, sizeof node_record.keyword);
  next(nullptr, 0);  // the number: the address comes from the look-up
  next(node_record.system_name, sizeof node_record.system_name);
  next(node_record.location, sizeof node_record.location);
  next(node_record.sysop, sizeof node_record.sysop);
  next(node_record.phone, sizeof node_record.phone);
  char speed[16];
  next(speed, sizeof speed);
  node_record.speed = static_cast<std::uint32_t>(std::strtoul(speed, nullptr, 10));
  copy_field(node_record.flags, sizeof node_record.flags, p, static_cast<std::size_t>(end - p));
}

int get_phone(const char* given, char* dial, int translate) {
  // Loading the tables normalizes addresses: the caller's text may live in that
  // shared buffer.
  char address[sizeof node_record.address];
  std::snprintf(address, sizeof address, "%s", given ? given : "");
  _PhoneTables* t = phone_tables();
  if (!t) return 0;
  const char* manual = nullptr;
  for (const _ManualPhone& m : t->manual)
    if (std::strcmp(m.address, address) == 0) {
      manual = m.number;
      break;
    }
  node_record = _NodeRecord{};
  if (dial) dial[0] = 0;

  char key[64];
  index_key(read_address(address), key, sizeof key);
  const bool listed = read_listed(*t, key);
  close_list_files();
  if (listed) {
    copy_field(node_record.address, sizeof node_record.address, address, std::strlen(address));
    underscores_to_blanks(node_record.system_name);
    underscores_to_blanks(node_record.location);
    underscores_to_blanks(node_record.sysop);
    connect_rate = std::min(node_record.speed, modem_block.max_rate);
    if (manual) copy_field(node_record.phone, sizeof node_record.phone, manual, std::strlen(manual));
  } else {
    node_record = _NodeRecord{};
    if (!manual) return 0;
    copy_field(node_record.phone, sizeof node_record.phone, manual, std::strlen(manual));
    copy_field(node_record.address, sizeof node_record.address, address, std::strlen(address));
    const char* name = GetResource("MANUALNUMBER");
    copy_field(node_record.system_name, sizeof node_record.system_name, name, std::strlen(name));
    node_record.speed = modem_block.max_rate;
  }
  if (translate && dial) std::snprintf(dial, kDialSize, "%s", translate_phone(node_record.phone));
  return 1;
}

const char* node_display_address(const char* key) {
  static char text[40];
  text[0] = 0;
  if (!key || !key[0]) return text;
  // Parts were written five digits wide, those of nodes signed: read them back
  // as the unsigned numbers they stand for.
  long part[4] = {0, 0, 0, 0};
  std::sscanf(key + 1, "%ld:%ld/%ld.%ld", &part[0], &part[1], &part[2], &part[3]);
  char canonical[40];
  std::snprintf(canonical, sizeof canonical, "%u:%u/%u.%u",
                static_cast<unsigned short>(part[0]), static_cast<unsigned short>(part[1]),
                static_cast<unsigned short>(part[2]), static_cast<unsigned short>(part[3]));
  std::snprintf(text, sizeof text, "%s", short_address(canonical));
  return text;
}
