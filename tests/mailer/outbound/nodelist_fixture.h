// A node index for the tests of the nodelist look-up and of its callers, made by
// the real nodelist compiler (qznc) from a small nodelist written to a folder.
// A test program that uses it depends on qznc in its CMakeLists.txt.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/outbound/getphone.h"
#include "support/index_file.h"

namespace qztest {

// CRLF lines, as the network sends them.
inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class TestNodelist {
 public:
  TestNodelist() = default;
  TestNodelist(const TestNodelist&) = delete;
  TestNodelist& operator=(const TestNodelist&) = delete;
  ~TestNodelist() { close(); }

  // Writes the nodelist as <dir>/nl/NODELIST.001 and the point list, when there
  // is one, as POINTS.PNT, both with CRLF lines, and a QZNC.CTL naming them in
  // dir followed by the control lines given; points the configuration's main
  // path and nodelist directory there and compiles.
  ::testing::AssertionResult build(const std::filesystem::path& dir, const std::string& nodelist,
                                   const std::string& points = "",
                                   const std::string& control = "") {
    close();
    dir_ = dir;
    std::filesystem::create_directories(dir / "nl");
    put(dir / "nl" / "NODELIST.001", crlf(nodelist));
    std::string ctl = "Nodelist NODELIST.*\n";
    if (!points.empty()) {
      put(dir / "nl" / "POINTS.PNT", crlf(points));
      ctl += "Pointlist POINTS.PNT\n";
    }
    put(dir / "QZNC.CTL", ctl + control);
    select();
    return compile(dir);
  }

  // Points the configuration at the folder of the last build again, after it
  // was reset; the look-up reloads its tables from there.
  void select() const {
    std::snprintf(cfg.main_path, sizeof cfg.main_path, "%s", folder().c_str());
    std::snprintf(cfg.nodelist_dir, sizeof cfg.nodelist_dir, "%snl/", folder().c_str());
    free_phone_tables();
  }

  // Runs the compiler with the current configuration, saved as <dir>/SETUP.QZ,
  // and opens the node index it wrote.
  ::testing::AssertionResult compile(const std::filesystem::path& dir) {
    close();
    dir_ = dir;
    {
      std::ofstream setup(dir / "SETUP.QZ", std::ios::binary | std::ios::trunc);
      setup.write(reinterpret_cast<const char*>(&cfg), sizeof cfg);
      if (!setup) return ::testing::AssertionFailure() << "cannot write " << dir / "SETUP.QZ";
    }
    const std::filesystem::path out = dir / "qznc.out";
    const std::string cmd = "env -u TASK QZ='" + folder() + "' '" QZ_BIN_DIR "/qznc' /Q > '" +
                            out.string() + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      std::ifstream in(out, std::ios::binary);
      return ::testing::AssertionFailure()
             << "qznc failed: " << std::string(std::istreambuf_iterator<char>(in), {});
    }
    node_index = new _IndexFile;
    if (idx_open_tree((std::string(cfg.nodelist_dir) + "Tsron.Ndx").c_str(), node_index, 1) != 1) {
      delete node_index;
      node_index = nullptr;
      return ::testing::AssertionFailure() << "no node index in " << cfg.nodelist_dir;
    }
    open_ = true;
    free_phone_tables();
    return ::testing::AssertionSuccess();
  }

  // The index of the last build or compile is open.
  bool ready() const { return open_; }

  // Closes the node index and drops the look-up's tables.
  void close() {
    free_phone_tables();
    if (!open_) return;
    open_ = false;
    idx_close_tree(node_index);
    delete node_index;
    node_index = nullptr;
  }

 private:
  // The folder with its separator, as configured paths end.
  std::string folder() const {
    std::string f = dir_.string();
    if (f.empty() || f.back() != '/') f += '/';
    return f;
  }
  static void put(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir_;
  bool open_ = false;
};

}  // namespace qztest
