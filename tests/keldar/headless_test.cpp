#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::run;

// The menu hands its platform options on: the viewer it starts writes the
// screen dump the menu was given (the key script stays the menu's own, so
// the viewer's run ends once nothing more can happen).
TEST(MenuHeadless, TheProgramItStartsGetsTheMenusPlatformOptions) {
  testsupport::TempDir dir;
  ASSERT_EQ(run(bin("statcfg") + " write && " + bin("wpctool") + " demo", dir.path()).exit_code, 0);
  testsupport::write_file(dir.file("k.txt"), "0.1 \"3\"\n+0.1 Enter\n");
  auto r = run(bin("keldar") + " --screen headless --clock fast --max-seconds 5 --screen-dump view.png --keys k.txt",
               dir.path());
  EXPECT_EQ(r.exit_code, 3) << r.output;
  EXPECT_NE(r.output.find("picview: nothing more can happen"), std::string::npos) << r.output;
  EXPECT_EQ(testsupport::read_file(dir.file("view.png")).substr(1, 3), "PNG") << "the viewer's graphics screen";
}

TEST(MenuHeadless, EndsWithEscAndSaysWhatIsMissing) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("k.txt"), "0.1 \"2\"\n+0.1 dump nomode.txt\n+0.1 Esc\n");
  auto r = run(bin("keldar") + " --screen headless --clock fast --keys k.txt", dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(testsupport::read_file(dir.file("nomode.txt")).find("no MODE.DAT in this folder"), std::string::npos);
}

}  // namespace
