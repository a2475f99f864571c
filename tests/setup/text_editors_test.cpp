// The text editors of ROUTE.QZ and QZNC.CTL: choosing, loading, saving.
#include "setup/screens.h"
#include "setup_fixture.h"
#include "tests/file_size_limit.h"

namespace {

// The BIOS scan code sits in the high byte over a zero low byte, as for keys without a character.
// Ctrl-Y is a plain control code, Y being the 25th letter.
constexpr std::uint16_t kAltX = 0x2D00;
constexpr std::uint16_t kCtrlY = 25;

class TextEditorsTest : public SetupTest {
 protected:
  // The editor takes keys once the "Press ALT-X to exit" box has gone.
  static bool editing() {
    // Both conditions are needed: the hint is also absent before the editor has drawn itself, so
    // the frame corner in row 0 must be there too.
    return plat::screen().text(11).find("Press ALT-X to exit") == std::string::npos &&
           plat::screen().text(0).find("\xC9") != std::string::npos;
  }
  // Steps are queued before the editor is called, because the call returns only after the editor
  // has been left.
  void in_editor(std::function<void()> step) { clock.when(editing, std::move(step)); }
  void answer(int key) {
    clock.when([] { return plat::screen().text(11).find("Save changes? (y/n)") != std::string::npos; },
               [key] { plat::key_push(static_cast<std::uint16_t>(key)); });
  }
};

TEST_F(TextEditorsTest, NewRouteFileIsWrittenOnYes) {
  in_editor([] {
    type("Route-To 1:100/1 1:*\r");
    keys({kAltX});
  });
  answer('Y');
  route_file_editor();
  EXPECT_TRUE(clock.done());
  // The \r opens a second, empty line, and each of the two lines is saved with its own \n.
  EXPECT_EQ(read_file("ROUTE.QZ"), "Route-To 1:100/1 1:*\n\n");
}

TEST_F(TextEditorsTest, PerLineRouteFileIsChosenAndTitled) {
  line_number = 3;
  clock.then([&] {
    EXPECT_TRUE(on_screen("ROUTE.QZ"));
    EXPECT_TRUE(on_screen("ROUTE3.QZ"));
    keys({plat::kKeyDown, plat::kKeyEscape});  // Esc chooses the highlighted row
  });
  in_editor([&] {
    EXPECT_TRUE(on_screen(" " + dir + "/ROUTE3.QZ "));
    type("x");
    keys({kAltX});
  });
  answer('y');
  route_file_editor();
  EXPECT_EQ(read_file("ROUTE3.QZ"), "x\n");
  EXPECT_FALSE(exists("ROUTE.QZ"));
}

TEST_F(TextEditorsTest, EmptiedRouteFileIsDeletedButControlFileKeepsALine) {
  write_file("ROUTE.QZ", "a line\n", 7);
  write_file("QZNC.CTL", "Nodelist x\n", 11);
  // Ctrl-Y deletes the only line of either file, so the same empty text meets two different save
  // rules.
  for (auto edit : {route_file_editor, nodelist_ctl_editor}) {
    in_editor([] { keys({kCtrlY, kAltX}); });
    answer('y');
    edit();
  }
  EXPECT_FALSE(exists("ROUTE.QZ"));
  EXPECT_EQ(read_file("QZNC.CTL"), "\n");
}

TEST_F(TextEditorsTest, NoChangeOrNoWritesNothing) {
  write_file("QZNC.CTL", "Nodelist x\r\n", 12);
  in_editor([] { keys({plat::kKeyF12}); });  // not Alt-X: the hint again, then on
  in_editor([] { keys({kAltX}); });
  nodelist_ctl_editor();
  // No answer is queued for this run, so unchanged text must close without the question and keep
  // its \r\n.
  EXPECT_EQ(read_file("QZNC.CTL"), "Nodelist x\r\n");
  in_editor([] { keys({'z', kAltX}); });
  answer('n');
  nodelist_ctl_editor();
  EXPECT_EQ(read_file("QZNC.CTL"), "Nodelist x\r\n");
  EXPECT_TRUE(clock.done());
}

TEST_F(TextEditorsTest, LongFileIsLoadedAndSavedWhole) {
  std::string text;
  for (int i = 0; text.size() < 60000; ++i) text += "Phone 1:100/" + std::to_string(i) + " 555\n";
  write_file("QZNC.CTL", text.data(), text.size());
  // The '1' goes in away from the end, so the file grows by one byte while its last 20 bytes stay
  // the same.
  in_editor([] { keys({plat::kKeyEnd, '1', kAltX}); });
  answer('y');
  nodelist_ctl_editor();
  std::string saved = read_file("QZNC.CTL");
  EXPECT_EQ(saved.size(), text.size() + 1);
  EXPECT_EQ(saved.substr(saved.size() - 20), text.substr(text.size() - 20));
}

// A file that cannot be written whole stays as it was, and the operator is told.
TEST_F(TextEditorsTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
  struct Case {
    const char* file;
    void (*edit)();
    const char* error;
  } cases[] = {{"ROUTE.QZ", route_file_editor, "Error writing to ROUTE.QZ"},
               {"QZNC.CTL", nodelist_ctl_editor, "Error writing QZNC.CTL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // These 151 bytes are also the size limit set below, so the 32 typed characters leave no room
    // for the new text.
    const std::string old = std::string(150, 'x') + "\n";
    write_file(c.file, old.data(), old.size());
    in_editor([] {
      type("more text on a disk without room");
      keys({kAltX});
    });
    answer('y');
    clock.then([&] {
      EXPECT_TRUE(on_screen(c.error));
      keys({13});
    });
    {
      FileSizeLimit full(old.size());
      c.edit();
    }
    EXPECT_TRUE(clock.done());
    EXPECT_EQ(read_file(c.file), old);
  }
  // Just the two edited files may remain: a partly written copy left by a failed save would raise
  // the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

// Emptying a route file that cannot be deleted says so.
TEST_F(TextEditorsTest, ARouteFileThatCannotBeDeletedIsReported) {
  // A plain file stands where the main path names a directory, so nothing beneath it can be opened
  // or deleted.
  write_file("notadir", "x", 1);
  set_text(setup_cfg.main_path, dir + "/notadir/");
  in_editor([] { keys({'a', kCtrlY, kAltX}); });
  answer('y');
  clock.when([] { return on_screen("Error writing to ROUTE.QZ"); }, [] { keys({13}); });
  route_file_editor();
  EXPECT_TRUE(clock.done());
}

TEST_F(TextEditorsTest, MainPathMustBeDefined) {
  set_text(setup_cfg.main_path, "");
  for (auto edit : {route_file_editor, nodelist_ctl_editor}) {
    clock.then([&] {
      EXPECT_TRUE(on_screen("Main path must be defined"));
      keys({13});
    });
    // The message must put back what it covered, and the editor must not open, as no step is
    // queued to leave it.
    std::string before = screen_text();
    edit();
    EXPECT_EQ(screen_text(), before);
  }
  EXPECT_TRUE(clock.done());
}

}  // namespace
