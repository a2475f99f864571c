/*
 * Turns the text of a dial plan into PlanEntry records and looks them up by number. Text flows
 * from load through add and parse_entry to split_words, and a finished entry lands in entries_,
 * where a number occurs at most once. Failures travel back as false with a reason in err, and load
 * puts the path and line number in front.
 */
#include "tools/vmodem/dial_plan.h"

#include <cstdlib>
#include <fstream>

namespace vmodem {

std::string normalise_number(const std::string& dialled) {
  std::string out;
  for (char c : dialled)
    if ((c >= '0' && c <= '9') || c == '*' || c == '#') out += c;
  return out;
}

// Quotes may open and close inside a word, so a"b c"d is the single word ab cd, and "" gives an
// empty word. A quote left open runs to the end of the line without an error.
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
    // Tested only where a word starts, so 12#3 keeps its '#', while a number that begins with '#'
    // must be quoted.
    if (i >= n || line[i] == '#') break;
    std::string w;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (quoted) {
        if (c == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          w += line[i + 1];
          i += 2;
          continue;
        }
        if (c == '"') quoted = false;
        else w += c;
        ++i;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
      if (c == '"') quoted = true;
      else w += c;
      ++i;
    }
    words.push_back(w);
  }
  return words;
}

bool parse_entry(const std::string& line, PlanEntry& out, std::string& err) {
  out = PlanEntry{};
  std::vector<std::string> w = split_words(line);
  if (w.empty()) return true;
  if (w.size() < 2) {
    err = "an entry needs a number and an action";
    return false;
  }
  out.number = w[0] == "*" ? "*" : normalise_number(w[0]);
  if (out.number.empty()) {
    err = "no digits in number '" + w[0] + "'";
    return false;
  }
  const std::string& a = w[1];
  if (a == "ring") out.action = Action::ring;
  else if (a == "exec") out.action = Action::exec;
  else if (a == "busy") out.action = Action::busy;
  else if (a == "noanswer") out.action = Action::noanswer;
  else if (a == "nodialtone") out.action = Action::nodialtone;
  else if (a == "nocarrier") out.action = Action::nocarrier;
  else {
    err = "unknown action '" + a + "'";
    return false;
  }
  std::size_t i = 2;
  if (out.action == Action::ring) {
    if (i >= w.size()) {
      err = "ring needs the number of a line";
      return false;
    }
    out.target = normalise_number(w[i++]);
  }
  // Stops at the first word that is not a known option, leaving i on it. For "5 exec rate=2400 A=1
  // sh", rate is taken, i stops at 3 and argv becomes A=1, sh.
  for (; i < w.size(); ++i) {
    std::size_t eq = w[i].find('=');
    if (eq == std::string::npos) break;
    std::string key = w[i].substr(0, eq), val = w[i].substr(eq + 1);
    if (key == "rate") {
      // atol gives 0 for text without a leading number, so the check below refuses that as well.
      out.rate = std::atol(val.c_str());
      if (out.rate <= 0) {
        err = "bad rate '" + val + "'";
        return false;
      }
    } else if (key == "cwd" && out.action == Action::exec) {
      out.cwd = val;
    } else if (key == "stderr" && out.action == Action::exec) {
      out.stderr_path = val;
    } else {
      break;  // a program's first word may hold '='; only known keys are options
    }
  }
  if (out.action == Action::exec) {
    out.argv.assign(w.begin() + static_cast<long>(i), w.end());
    if (out.argv.empty()) {
      err = "exec needs a program";
      return false;
    }
  } else if (i < w.size()) {
    err = "unexpected '" + w[i] + "'";
    return false;
  }
  return true;
}

bool DialPlan::add(const std::string& line, std::string& err) {
  PlanEntry e;
  if (!parse_entry(line, e, err)) return false;
  if (e.number.empty()) return true;
  // A later entry for the same number replaces the earlier one.
  for (PlanEntry& old : entries_) {
    if (old.number == e.number) {
      old = e;
      return true;
    }
  }
  entries_.push_back(e);
  return true;
}

// Stops at the first bad line; entries added before it stay in the plan.
bool DialPlan::load(const std::string& path, std::string& err) {
  std::ifstream in(path);
  if (!in) {
    err = path + ": cannot open";
    return false;
  }
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    ++no;
    std::string why;
    if (!add(line, why)) {
      err = path + ":" + std::to_string(no) + ": " + why;
      return false;
    }
  }
  return true;
}

// The pointer leads into entries_, so a later add may leave it dangling or change what it shows.
const PlanEntry* DialPlan::find(const std::string& number) const {
  for (const PlanEntry& e : entries_)
    if (e.number == number) return &e;
  return nullptr;
}

const PlanEntry* DialPlan::any() const { return find("*"); }

}  // namespace vmodem
