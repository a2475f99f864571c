/*
 * Checks the files that mark which addresses are in session, and the log lines that describe the
 * remote. create_insess_flag() turns remote.addresses into one marker per address plus a QZINSESS
 * list, address_in_session() is then asked about single addresses, and delete_insess_flag() takes
 * the files away again. The tests work on the globals cfg, remote and emsi and on the scratch
 * folder, which configure() renews before each of them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "mailer/core/config.h"
#include "mailer/core/globals.h"
#include "mailer/control/startup.h"
#include "mailer/line/emsi_exchange.h"
#include "mailer/line/remote_info.h"
#include "platform/paths.h"
#include "tests/mailer/line/emsi/emsi_peers.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing file fails the comparison with
// the expected text.
std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Nothing is sorted here, so the expected lists follow the order in which find_files returns the
// names.
std::vector<std::string> names() {
  std::vector<std::string> n;
  for (const auto& e : plat::find_files(scratch_dir() + "*")) n.push_back(e.name);
  return n;
}

class InSession : public ::testing::Test {
 protected:
  void SetUp() override {
    configure();
    std::snprintf(cfg.main_address, sizeof cfg.main_address, "%s", "2:345/1");
    // configure() has already parsed its own 2:999/2, so the new text must be parsed again.
    parse_main_address(cfg);
    std::memset(&remote, 0, sizeof remote);
    // No FakeLine is made in these tests, so nothing else empties the log between them.
    logged.clear();
  }
  void TearDown() override {
    delete_insess_flag();
    // Cleared last, so that the flags are deleted under the same line number they were created
    // with.
    set_line_number(nullptr);
  }
};

TEST_F(InSession, LineThreeWithTwoAddresses) {
  set_line_number("3");
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:345/6 2:345/6.1@fidonet");
  create_insess_flag();
  // Line "3" shows as `03 in the markers and as 003 in the list's name. Two addresses give two
  // markers but a single list.
  EXPECT_EQ(names(), (std::vector<std::string>{"9E40971E.`03", "E0F3AE6E.`03", "QZINSESS.003"}));
  EXPECT_EQ(file_text(scratch_dir() + "QZINSESS.003"), "2:345/1\n2:345/6\n2:345/6.1@fidonet\n");
  // The list holds 2:345/6.1@fidonet, so a match does not need the domain.
  EXPECT_EQ(address_in_session("2:345/6.1"), 1);
  EXPECT_EQ(address_in_session("2:345/6.0"), 1);
  // The file's first line is the line's own address, never a remote one.
  EXPECT_EQ(address_in_session("2:345/1"), 0);
  EXPECT_EQ(address_in_session("2:345/7"), 0);
  EXPECT_EQ(delete_insess_flag(), 0);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(address_in_session("2:345/6"), 0);
}

TEST_F(InSession, AnAddressWithOrWithoutItsPointZeroIsOneMarker) {
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:345/6.0");
  create_insess_flag();
  EXPECT_EQ(names(), (std::vector<std::string>{"9E40971E.`00", "QZINSESS.NOW"}));
}

TEST_F(InSession, OwnPointAddressIsWrittenWithItsPoint) {
  std::snprintf(cfg.main_address, sizeof cfg.main_address, "%s", "2:345/1.7");
  parse_main_address(cfg);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:345/6");
  create_insess_flag();
  EXPECT_EQ(file_text(scratch_dir() + "QZINSESS.NOW"), "2:345/1.7\n2:345/6\n");
}

TEST_F(InSession, OtherLinesFilesAreLookedAtToo) {
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // searched.
  std::ofstream(scratch_dir() + "QZINSESS.002") << "2:345/9\n2:345/8\n";
  EXPECT_EQ(address_in_session("2:345/8"), 1);
  // 2:345/9 stands on the first line, the place of that line's own address, so it does not count
  // as in session.
  EXPECT_EQ(address_in_session("2:345/9"), 0);
  plat::unlink_ci(scratch_dir() + "QZINSESS.002");
}

TEST_F(InSession, OnlyTheMarkersCreatedAreRemoved) {
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:345/6");
  create_insess_flag();
  // The record changes during the session; the kept list still holds.
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:345/7");
  std::ofstream(scratch_dir() + "OTHER.FLG") << "";
  // Names worked out afresh from the record would be those of 2:345/7 and leave the marker of
  // 2:345/6 behind.
  delete_insess_flag();
  EXPECT_EQ(names(), (std::vector<std::string>{"OTHER.FLG"}));
  plat::unlink_ci(scratch_dir() + "OTHER.FLG");
}

TEST_F(InSession, UnwritableFlagsDirectoryIsLogged) {
  std::snprintf(cfg.flag_dir, sizeof cfg.flag_dir, "%s", "/nonexistent/qz/");
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s", "2:345/6");
  create_insess_flag();
  EXPECT_TRUE(log_has("? Error creating /nonexistent/qz/9E40971E.`00")) << log_text();
  // Error 2 is ENOENT, for the missing directory. The expected text stops at the bracket, so the
  // wording after it is left open.
  EXPECT_TRUE(log_has("? Unable to create /nonexistent/qz/QZINSESS.NOW, err=2 (")) << log_text();
}

TEST(RemoteIdentity, LogLines) {
  configure();
  std::memset(&remote, 0, sizeof remote);
  std::snprintf(remote.addresses, sizeof remote.addresses, "%s",
                "2:345/6@fidonet 2:345/6.1 1:2/3@othernet");
  std::snprintf(remote.system_name, sizeof remote.system_name, "%s", "Their BBS");
  std::snprintf(remote.city, sizeof remote.city, "%s", "Town");
  std::snprintf(remote.sysop, sizeof remote.sysop, "%s", "Their Sysop");
  std::snprintf(remote.mailer_name, sizeof remote.mailer_name, "%s", "ifcico");
  std::snprintf(remote.mailer_version, sizeof remote.mailer_version, "%s", "2.14");
  std::snprintf(remote.mailer_serial, sizeof remote.mailer_serial, "%s", "x8");
  std::snprintf(remote.handshake, sizeof remote.handshake, "%s", "EMSI");
  std::snprintf(remote.remote_trx, sizeof remote.remote_trx, "%s", "[6B235528]");
  // Logged as eight hex digits, 00001234, ahead of the remote's own value.
  emsi.start = 0x1234;
  logged.clear();
  log_remote_identity();
  EXPECT_EQ(log_text(),
            ": Their BBS, 2:345/6@fidonet\n"
            ": From: Town\n"
            ": AKA: 2:345/6.1\n"
            ": AKA: 1:2/3@othernet\n"
            ": Sysop: Their Sysop\n"
            ": Using: ifcico 2.14/x8\n"
            ": TRX#: 00001234 / [6B235528]\n"
            ": sType: EMSI\n");
  // The record was zeroed above, so this value comes from the call: the first address without its
  // domain.
  EXPECT_STREQ(remote.main_address, "2:345/6");

  // The other fields are still filled, yet without an address only the error line is logged.
  remote.addresses[0] = '\0';
  logged.clear();
  log_remote_identity();
  EXPECT_EQ(log_text(), "? No Address\n");
}

}  // namespace
