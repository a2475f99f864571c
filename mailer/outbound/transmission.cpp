/*
 * Runs the operator's two dialogs, one sending files and one requesting them, from the destination
 * typed to the work queued in the task list. Both start in run_dialog, which resolves the
 * destination, opens the node window and collects the words typed; the screen then queues its work
 * and ends in call_soon. The nodelist look-ups hand their result over in the global node_record,
 * which the node window and the notes read afterwards. Calls that add to or change a task name no
 * address: tasks->Find must select the destination's entry before them.
 */
#include "mailer/outbound/transmission.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <strings.h>

#include "mailer/core/config.h"
#include "mailer/core/address.h"
#include "mailer/outbound/file_picker.h"
#include "mailer/outbound/getphone.h"
#include "mailer/outbound/key_file.h"
#include "mailer/outbound/msg.h"
#include "mailer/outbound/netmail_ui.h"
#include "mailer/outbound/node_record.h"
#include "mailer/outbound/nodelist_browser.h"
#include "mailer/outbound/outbound_ui.h"
#include "mailer/outbound/task_list.h"
#include "mailer/core/up_calls.h"
#include "platform/clock.h"
#include "support/lang.h"
#include "ventanas/DList.h"
#include "ventanas/ventana.h"

namespace {

constexpr int kAddressChars = 25;
constexpr int kFileLines = 3;
constexpr int kFileChars = 50;
constexpr int kFileColumn = 14;
constexpr std::size_t kSubjectBelow = 60;   // characters a packed subject stays below
constexpr std::size_t kCollectedMax = 4095;  // characters of the collected requests
constexpr std::time_t kCallSoonS = 5;        // the call follows this soon
constexpr int kKeyTimeoutS = 30;             // an unattended dialog closes by itself

// The three words differ in one place only: MSG_FILE for a send, MSG_FREQ for a request, neither
// for a note without names.
constexpr _MsgAttr kSendNote = MSG_PRIVATE | MSG_FILE | MSG_KILL | MSG_LOCAL | MSG_DIR;
constexpr _MsgAttr kRequestNote = MSG_PRIVATE | MSG_FREQ | MSG_KILL | MSG_LOCAL | MSG_DIR;
constexpr _MsgAttr kPlainNote = MSG_PRIVATE | MSG_KILL | MSG_LOCAL | MSG_DIR;
// A changed MSG_ bit that alters one of these words stops the build here. The values need more
// than 16 bits, so an _MsgAttr too narrow for them fails as well.
static_assert(kSendNote == 0x10191 && kRequestNote == 0x10981 && kPlainNote == 0x10181);

enum class Dialog { send, request };

using Window = std::unique_ptr<ventana>;

// A failed allocation and a window that reports itself unusable both come back as null, so callers
// have one test to make.
Window make_window(int width, int height, const char* title) {
  Window w(new (std::nothrow) ventana(width, height, title, nullptr, colour_table[CLR_DIALOG]));
  return w && w->w_Ok() ? std::move(w) : nullptr;
}

int centred(int width) { return (ventana::w_getmaxcol() - width) / 2; }

// Nodelist texts come from outside: control characters are shown as blanks, so
// that none can steer the screen.
std::string shown(const char* text) {
  std::string s(text ? text : "");
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and would be
  // blanked along with the control characters.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return s;
}

// Filled in stages: ask_address writes text, resolve_address sets address and may replace text,
// and show_node sets dial and listed.
struct Destination {
  char text[kAddressChars + 1] = "";  // as typed, or the alias's value
  char address[kAddrTextSize] = "";   // canonical
  char dial[kDialSize] = "";
  bool listed = false;
};

bool ask_address(Dialog dialog, char* text) {
  const char* question = GetResource("ADDRESSQUESTION");
  // The 28 columns beyond the question hold the margins and the field. A question of 20 characters
  // gives a width of 48, with the field in columns 22 to 46.
  const int width = static_cast<int>(std::strlen(question)) + 28;
  Window w = make_window(width, 3,
                         GetResource(dialog == Dialog::send ? "TRXWINTIT2" : "REQWINTIT2"));
  if (!w) return false;
  w->w_putsxy(1, 1, question);
  w->w_showw(centred(width), 10);
  // Only null ends the dialog. An empty text goes on, and resolve_typed_address opens the nodelist
  // for it.
  return w->edits(static_cast<int>(std::strlen(question)) + 2, 1, kAddressChars, text, 0) !=
         nullptr;
}

// The address of what was typed; false when the dialog closes.
bool resolve_address(Destination& d) {
  return resolve_typed_address(d.text, sizeof d.text, d.address);
}

// The node window with the system's entry; null when the dialog closes.
Window show_node(Dialog dialog, Destination& d) {
  // An unlisted system does not end the dialog: after the box the window opens with a single line
  // in place of the entry, and node_record is not read for it here.
  d.listed = get_phone(d.address, d.dial, 1) != 0;
  if (!d.listed) show_not_found(d.text);
  // The fourth row is for the keyword, which only a request shows.
  const int rows = dialog == Dialog::request ? 4 : 3;
  Window w = make_window(65, rows, GetResource(dialog == Dialog::send ? "TRXWINTIT" : "REQWINTIT"));
  if (!w) return nullptr;
  char line[400];
  if (!d.listed) {
    w->w_putsxy(1, 0, GetResource("FREQHOLD"));
  } else {
    const _NodeRecord& n = node_record;
    std::snprintf(line, sizeof line, " %-29s %23s, %lu bps", shown(n.system_name).c_str(),
                  d.address, static_cast<unsigned long>(n.speed));
    w->w_putsxy(0, 0, line);
    std::snprintf(line, sizeof line, " %-30s %32s", shown(n.location).c_str(),
                  shown(n.sysop).c_str());
    w->w_putsxy(0, 1, line);
    if (dialog == Dialog::request) {
      std::snprintf(line, sizeof line, " %-28s", shown(n.keyword).c_str());
      w->w_putsxy(0, 3, line);
    }
    put_dial_and_flags(w.get(), 2, shown(d.dial), shown(n.flags));
  }
  w->w_showw(7, 4);
  if (dialog == Dialog::request && d.listed) {
    // Upper-cased in a copy, so "Hold" matches too and node_record keeps its spelling. HOLD is
    // tested first, so a keyword with both words asks one question; an answer other than 'y' drops
    // the window and ends the dialog.
    std::string keyword = node_record.keyword;
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* question = keyword.find("HOLD") != std::string::npos   ? "REQSYSTEMHOLD"
                           : keyword.find("DOWN") != std::string::npos ? "REQSYSTEMDOWN"
                                                                       : nullptr;
    if (question && ask_yes_no(GetResource(question)) != 'y') return nullptr;
  }
  return w;
}

// The words of up to three lines of names; empty when none was typed.
std::vector<std::string> ask_names() {
  std::vector<std::string> words;
  Window w = make_window(70, 5, nullptr);
  if (!w) return words;
  w->w_putsxy(1, 1, GetResource("FILESQUESTION"));
  w->w_showw(5, 12);
  for (int row = 1; row <= kFileLines; ++row) {
    char line[kFileChars + 1] = "";
    // The first empty or abandoned line ends the input, and the words of the lines before it are
    // kept.
    if (!w->edits(kFileColumn, row, kFileChars, line, 0) || !line[0]) break;
    // strtok_local cuts the line in place, so each word is copied out before the next row's buffer
    // replaces it.
    for (char* word = strtok_local(line, " "); word; word = strtok_local(nullptr, " "))
      words.emplace_back(word);
  }
  return words;
}

// Asks for the destination and its names; false when the dialog closes.
bool run_dialog(Dialog dialog, Destination& d, Window& node, std::vector<std::string>& names) {
  // Tested before a window opens, as the later steps use tasks without testing it again.
  if (!tasks) return false;
  if (!ask_address(dialog, d.text) || !resolve_address(d)) return false;
  node = show_node(dialog, d);
  if (!node) return false;
  // No names is still a success: a request can go on as a plain note.
  names = ask_names();
  return true;
}

std::string own_address() {
  char text[64];
  // The point is written only when it is not 0: the numbers 1, 2 and 3 give "1:2/3", and with
  // point 4 "1:2/3.4".
  if (cfg.main_point)
    std::snprintf(text, sizeof text, "%hu:%hu/%hu.%hu", cfg.main_zone, cfg.main_net,
                  cfg.main_node, cfg.main_point);
  else
    std::snprintf(text, sizeof text, "%hu:%hu/%hu", cfg.main_zone, cfg.main_net, cfg.main_node);
  return text;
}

// A note to the system's sysop: the first with the editor, the others without text.
long write_note(bool with_editor, const Destination& d, const char* subject, _MsgAttr attributes) {
  // Kept in a local so that the pointer given to the writer stays valid during the call. Callers
  // take a result above 0 as the number of a stored note.
  const std::string from = own_address();
  auto write = with_editor ? netmail_write : netmail_write_plain;
  return write(from.c_str(), cfg.user_name[0], node_record.sysop, d.address, subject, attributes,
               cfg.netmail_dir);
}

// The queued work is a poll that is called 5 seconds from now.
void call_soon(const Destination& d, std::uint8_t cleared) {
  if (!tasks->Find(d.address, 1)) return;
  tasks->SetFlags(TASK_POLL);
  tasks->ClearFlags(cleared);
  tasks->SetAttemptTime(1);
  // The last call is set so that call_delay seconds after it falls 5 seconds from now: at time
  // 1000 with a delay of 60 it becomes 945, and 945 + 60 is 1005.
  up_calls.set_last_call_time(plat::clock().epoch() -
                     static_cast<std::int16_t>(modem_block.call_delay) + kCallSoonS);
}

bool yes(const char* key) { return ask_yes_no(GetResource(key)) == 'y'; }

}  // namespace

namespace {

// A box with the text formatted with what was asked for; waits for a key.
void show_refusal(const char* key, const char* text) {
  char message[256];
  std::snprintf(message, sizeof message, GetResource(key), shown(text).c_str());
  // Measured after formatting, so the box fits the text actually shown, at most 255 characters.
  const int width = static_cast<int>(std::strlen(message)) + 10;
  Window w = make_window(width, 5, nullptr);
  if (!w) return;
  put_centred_as_is(w.get(), 1, message);
  put_centred_as_is(w.get(), 3, GetResource("PRESSKEYCONT"));
  w->w_showw(centred(width), 9);
  w->w_readkey(0);
}

}  // namespace

void show_not_found(const char* text) { show_refusal("REQDIRNOTFOUND", text); }

void show_bad_address(const char* text) { show_refusal("NOTANADDRESS", text); }

bool resolve_typed_address(char* text, std::size_t size, char* address) {
  // Emptied first, because the two paths that copy from node_record report success by whether
  // address holds anything.
  address[0] = 0;
  if (!text[0] || std::strchr(text, '?')) {
    const int r = browse_by_address(text);
    // Below 0 the operator left, so no box follows; other results than 1 mean nothing was found
    // and are shown.
    if (r < 0) return false;
    if (r != 1) {
      show_not_found(text);
      return false;
    }
    std::snprintf(address, kAddrTextSize, "%s", addr_normalize(node_record.address));
    std::snprintf(text, size, "%s", node_record.address);
    return address[0] != 0;
  }
  // Only a text that starts with a letter is looked up as an alias, so one starting with a digit
  // never opens the key file.
  if (std::isalpha(static_cast<unsigned char>(text[0]))) {
    char path[256];
    std::snprintf(path, sizeof path, GetResource("FREQNAMES"), cfg.main_path);
    KeyFile aliases(path);
    // The value takes the place of the text and goes through the tests below, so an alias may
    // stand for an address or a sysop's name. It is not looked up as an alias again.
    if (const char* value = aliases.Find(text)) std::snprintf(text, size, "%s", value);
    // An alias without a value leaves nothing to look up.
    if (!text[0]) {
      show_not_found(text);
      return false;
    }
  }
  switch (addr_typed(text, address)) {
    case TypedAddress::address: return true;
    case TypedAddress::invalid: show_bad_address(text); return false;
    case TypedAddress::name: break;
  }
  char name[kAddrTextSize];
  // The search gets a copy, so the box below still shows the text as it stood.
  std::snprintf(name, sizeof name, "%s", text);
  const int r = search_by_sysop(name);
  if (r < 0) return false;
  if (r != 1) {
    show_not_found(text);
    return false;
  }
  std::snprintf(address, kAddrTextSize, "%s", addr_normalize(node_record.address));
  return address[0] != 0;
}

void new_transmission() {
  KeyTimeout timeout(kKeyTimeoutS);
  Destination d;
  // Declared here so that the node window stays on the screen until the function returns.
  Window node;
  std::vector<std::string> patterns;
  if (!run_dialog(Dialog::send, d, node, patterns)) return;
  const bool note = yes("WANNASENDNOTE");
  bool queued = false, first = true;
  for (const std::string& pattern : patterns) {
    // The list is released at the end of each round, also when a file is skipped; a null list
    // never reaches DestruyeDList.
    std::unique_ptr<DList, void (*)(DList*)> chosen(
        select_files(pattern.c_str(), node_record.speed), DestruyeDList);
    if (!chosen) continue;
    for (int i = 0; i < chosen->Total(); ++i) {
      const char* path = static_cast<const char*>((*chosen)[i]);
      if (!path || !tasks->Find(d.address, 1)) continue;
      long number = 0;
      // The note is written before the file is queued, because AddFile takes its number; without a
      // note that number stays 0.
      if (note) {
        // The note's subject is the list the netmail scan queues the file from.
        number = write_note(first, d, file_list_word(path).c_str(), kSendNote);
        // Cleared whether or not the note was stored, so the editor opens for one file at most.
        first = false;
        if (number > 0 && tasks->Find(d.address, 1))
          tasks->AddMessage(std::to_string(number).c_str(), 0, 1, 0);
      }
      // Does not depend on the note: the file is queued even when none was stored.
      if (tasks->Find(d.address, 1)) {
        tasks->AddFile(file_list_word(path).c_str(), 0, static_cast<std::uint32_t>(number), 0);
        queued = true;
      }
    }
  }
  if (queued) call_soon(d, TASK_HOLD | TASK_CRASH);
}

void request_files_screen() {
  KeyTimeout timeout(kKeyTimeoutS);
  Destination d;
  Window node;
  std::vector<std::string> words;
  if (!run_dialog(Dialog::request, d, node, words)) return;

  bool queued = false;
  std::string collected;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string request = words[i];
    // A word starting with '!' joins the name before it, unless that name already has a '!':
    // "A.ZIP", "!KEY", "B.ZIP" become "A.ZIP !KEY" and "B.ZIP".
    if (request.find('!') == std::string::npos && i + 1 < words.size() && words[i + 1][0] == '!')
      request += " " + words[++i];
    if (tasks->Find(d.address, 1) && tasks->AddRequest(request.c_str(), 0)) queued = true;
    // A request that would pass the limit is left out of the note's subjects only; it has been
    // queued above, and a shorter one after it may still fit.
    if (collected.size() + request.size() + 1 <= kCollectedMax) collected += request + " ";
  }

  if (yes("WANNASENDNOTE")) {
    std::vector<std::string> subjects;
    std::string subject;
    // strtok_local writes NULs into collected but leaves its size alone, so the empty() test
    // further down still tells whether names were given.
    char* text = collected.data();
    for (char* word = strtok_local(text, " "); word; word = strtok_local(nullptr, " ")) {
      std::string piece = std::string(word) + " ";
      // Each piece counts its trailing blank: 50 characters and a piece of 9 make 59 and stay
      // together, while a piece of 10 would make 60 and starts the next subject.
      if (!subject.empty() && subject.size() + piece.size() >= kSubjectBelow) {
        subjects.push_back(subject);
        subject.clear();
      }
      subject += piece;
    }
    if (!subject.empty()) subjects.push_back(subject);
    // Without names one empty subject remains, so the loop below still writes one note.
    if (subjects.empty()) subjects.emplace_back();
    const _MsgAttr attributes = collected.empty() ? kPlainNote : kRequestNote;
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      long number = write_note(i == 0, d, subjects[i].c_str(), attributes);
      if (number > 0 && tasks->Find(d.address, 1)) {
        tasks->AddMessage(std::to_string(number).c_str(), 0, 0, 0);
        // A stored note is reason enough for the call, even when no request was queued.
        queued = true;
      }
    }
  }
  if (queued) call_soon(d, TASK_HOLD | TASK_TIMED | TASK_CRASH);
}
