/*
 * Loads keyed texts from a file into a sorted table and hands them out by key. LoadResource parses
 * each line into a sorted linked list, copies the list into an array, and checks the texts against
 * the caller's list of printf arguments before reporting success. GetResource then searches that
 * array by halving, so the order made during loading must hold. Table, entry count and fallback
 * buffer are shared by the whole file without locking, and both UnloadResource and a new load free
 * texts handed out earlier.
 */
#include "support/lang.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/console.h"
#include "platform/paths.h"

namespace {

constexpr int kKeySize = 24;     // keys of up to 23 characters
constexpr int kLineSize = 1024;  // 1023 characters and the terminator

struct _LangEntry {
  char key[kKeySize];
  char* text;
};

struct Node {
  char key[kKeySize];
  char* text;
  Node* next;
};

_LangEntry* table = nullptr;
long entries = 0;
// Set when a line cannot be stored; the read loop stops on it at its next pass.
bool out_of_memory = false;
char missing[128];

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes \n, \r, \t and \xHH in place. A \x without two hex digits after it is
// left as it stands.
void unescape(char* s) {
  // The write position never passes the read position, since an escape of two or four characters
  // shrinks to one.
  char* out = s;
  char* in = s;
  while (*in) {
    if (in[0] == '\\') {
      char c = in[1];
      if (c == 'n' || c == 'r' || c == 't') {
        *out++ = c == 'n' ? '\n' : c == 'r' ? '\r' : '\t';
        in += 2;
        continue;
      }
      if (c == 'x' && in[2] && in[3] && hex_value(in[2]) >= 0 && hex_value(in[3]) >= 0) {
        *out++ = static_cast<char>(hex_value(in[2]) * 16 + hex_value(in[3]));
        in += 4;
        continue;
      }
      // "\\" and any other pair: the backslash stays; the scan goes on at the next
      // character, which may begin an escape of its own.
    }
    *out++ = *in++;
  }
  *out = 0;
}

// Frees the texts along with the nodes, so it suits only a list whose texts have not been handed
// to a table.
void free_list(Node* n) {
  while (n) {
    Node* next = n->next;
    std::free(n->text);
    delete n;
    n = next;
  }
}

}  // namespace

void UnloadResource() {
  if (table) {
    for (long i = 0; i < entries; ++i) std::free(table[i].text);
    delete[] table;
  }
  table = nullptr;
  entries = 0;
  // Cleared here so that a failure in one load does not end the next one before its first line.
  out_of_memory = false;
  missing[0] = 0;
}

// Writes one letter per argument that a printf text consumes: "%ld of %s" gives "ls", and "%-5.*f"
// gives "if" because the star takes an int. On false, kinds may lack its terminator and must not
// be read.
bool FormatKinds(const char* text, char* kinds, int size) {
  int n = 0;
  auto add = [&](char k) {
    // Keeps one place free for the terminator, so a buffer of 64 holds 63 letters.
    if (n + 1 >= size) return false;
    kinds[n++] = k;
    return true;
  };
  kinds[0] = 0;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    // For "%%", p rests on the second percent sign and the loop steps past it; no argument is
    // taken.
    if (*++p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    if (*p == '*') {
      if (!add('i')) return false;
      ++p;
    }
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      if (*++p == '*') {
        if (!add('i')) return false;
        ++p;
      }
      while (*p >= '0' && *p <= '9') ++p;
    }
    // One letter stands for each length: ll becomes 'L' and L becomes 'D', so that "%lld" and
    // "%Lf" stay apart. hh is folded into h, as both are passed as int.
    char length[3] = "";
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
      length[0] = p[0] == 'h' ? 'h' : 'L';
      p += 2;
    } else if (*p && std::strchr("hlzjtL", *p)) {
      length[0] = *p == 'L' ? 'D' : *p;
      ++p;
    }
    char kind = 0;
    // The test of *p is needed because strchr also finds the terminating zero.
    if (*p && std::strchr("diouxXc", *p)) {
      switch (length[0]) {
        case 0: case 'h': kind = 'i'; break;
        case 'l': case 'L': case 'z': case 'j': case 't': kind = length[0]; break;
        default: return false;
      }
    } else if (*p == 's' || *p == 'p') {
      if (length[0]) return false;
      kind = *p;
    } else if (*p && std::strchr("feEgG", *p)) {
      if (length[0] && length[0] != 'l' && length[0] != 'D') return false;
      kind = length[0] == 'D' ? 'D' : 'f';
    } else {
      return false;  // %n, %1$s, %a, a lone '%' at the end...
    }
    if (!add(kind)) return false;
  }
  kinds[n] = 0;
  return true;
}

namespace {

// The first key of the table whose text does not fit its calls, or null.
const char* misfit_key(const LangFormat* formats) {
  for (const LangFormat* f = formats; f && f->key; ++f) {
    // A match does not end the search: hi moves below it, so at finishes on the lowest index with
    // this key, or -1 if there is none. The loop after it then checks every duplicate.
    long lo = 0, hi = entries - 1, at = -1;
    while (lo <= hi) {  // the first entry of the key: a key may stand twice
      const long mid = lo + (hi - lo) / 2;
      const int c = std::strcmp(f->key, table[mid].key);
      if (c <= 0) hi = mid - 1; else lo = mid + 1;
      if (c == 0) at = mid;
    }
    for (long i = at; i >= 0 && i < entries && std::strcmp(table[i].key, f->key) == 0; ++i) {
      char kinds[64];
      // Fewer arguments than are passed do no harm; others would be read wrong.
      if (!FormatKinds(table[i].text, kinds, sizeof kinds) ||
          std::strncmp(kinds, f->kinds, std::strlen(kinds)) != 0 ||
          std::strlen(kinds) > std::strlen(f->kinds))
        return f->key;
    }
  }
  return nullptr;
}

}  // namespace

// Returns 0 on success, 1 without a path or an openable file, 2 when memory runs out and 3 when a
// text does not fit its arguments. After 2 the table may still hold the entries read so far.
int LoadResource(const char* path, const LangFormat* formats) {
  missing[0] = 0;
  if (!path) {
    plat::console_write(" Bad call to InitLanguage!\n");
    return 1;
  }
  FILE* f = plat::fopen_ci(path, "r");
  if (!f) return 1;
  // Done only once the file is open, so a failed open leaves the previous table in use.
  UnloadResource();

  Node* head = nullptr;
  long count = 0;
  int line_no = 0;
  char line[kLineSize];
  char msg[kLineSize + 128];
  for (;;) {
    if (out_of_memory) {
      plat::console_write("\nLoadResource: Out of memory\n");
      break;
    }
    if (!std::fgets(line, sizeof line, f)) break;
    ++line_no;
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') {
      line[--len] = 0;
      if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
    } else if (!std::feof(f)) {
      // A line of exactly 1023 characters leaves just its newline unread; taking one character
      // tells that case from a line that was really cut.
      int c = std::fgetc(f);
      if (c != EOF && c != '\n') {
        std::snprintf(msg, sizeof msg, "\rWarning: line %d too long; truncated\r\n", line_no);
        plat::console_write_direct(msg);
        while (c != EOF && c != '\n') c = std::fgetc(f);
      }
    }
    // Runs before the line is split, so \x22 counts as a quote below and \t before the key counts
    // as blank space.
    unescape(line);

    char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    char* key = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    if (p == key) continue;  // no word at all
    size_t key_len = static_cast<size_t>(p - key);
    char keybuf[kLineSize];
    std::memcpy(keybuf, key, key_len);
    keybuf[key_len] = 0;

    char* q1 = std::strchr(p, '"');
    // Takes the last quote of the line, so quotes inside the text need no escape: KEY "say "hi""
    // yields say "hi".
    char* q2 = q1 ? std::strrchr(q1 + 1, '"') : nullptr;
    if (!q1 || !q2) {
      std::snprintf(msg, sizeof msg, "\nError in line %d, TOK=%s, TEXT=%s\n", line_no, keybuf,
                    q1 ? q1 : "");
      plat::console_write(msg);
      continue;
    }
    *q2 = 0;

    Node* n = new (std::nothrow) Node;
    char* text = n ? static_cast<char*>(std::malloc(std::strlen(q1 + 1) + 1)) : nullptr;
    if (!n || !text) {
      delete n;
      out_of_memory = true;
      continue;
    }
    std::strcpy(text, q1 + 1);
    std::strncpy(n->key, keybuf, kKeySize - 1);
    n->key[kKeySize - 1] = 0;
    n->text = text;
    ++count;
    // Sorted insert; a key defined twice keeps both, and the look-up finds one.
    if (!head || std::strcmp(n->key, head->key) < 0) {
      n->next = head;
      head = n;
    } else {
      Node* at = head;
      while (at->next && std::strcmp(at->next->key, n->key) < 0) at = at->next;
      n->next = at->next;
      at->next = n;
    }
  }
  std::fclose(f);

  _LangEntry* t = new (std::nothrow) _LangEntry[count + 1];
  if (!t) {
    std::snprintf(msg, sizeof msg, "Resource loader: Out of memory allocating %ld bytes\n",
                  static_cast<long>((count + 1) * sizeof(_LangEntry)));
    plat::console_write(msg);
    free_list(head);
    return 2;
  }
  long i = 0;
  // The text pointers pass to the table, so only the nodes are deleted here.
  for (Node* n = head; n;) {
    std::memcpy(t[i].key, n->key, kKeySize);
    t[i].text = n->text;
    ++i;
    Node* next = n->next;
    delete n;
    n = next;
  }
  // The extra element ends the table with an empty key and is not counted in entries.
  t[count].key[0] = 0;
  t[count].text = nullptr;
  table = t;
  entries = count;
  if (const char* key = misfit_key(formats)) {
    std::snprintf(msg, sizeof msg,
                  "Language file %s: the text of %s does not fit the values it is shown with\n",
                  path, key);
    plat::console_write(msg);
    UnloadResource();
    return 3;
  }
  return out_of_memory ? 2 : 0;
}

// Returns the text, or the key itself, cut to 127 characters, when the table lacks it; without a
// table or a key the result is empty. A returned key sits in a shared buffer that the next call
// changes, even one that finds its text.
const char* GetResource(const char* key) {
  missing[0] = 0;
  if (!table || !key) return missing;
  std::strncpy(missing, key, sizeof missing - 1);
  missing[sizeof missing - 1] = 0;
  long lo = 0, hi = entries - 1;
  while (lo <= hi) {
    long mid = lo + (hi - lo) / 2;
    int c = std::strcmp(key, table[mid].key);
    if (c == 0) return table[mid].text;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return missing;
}
