// Printer targets for LPT1..LPT3: files, a command's standard input run
// without a shell, the default file, failures reported through the status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/audio/printer_targets.h"
#include "tests/support/run.h"

namespace {

using pc::audio::PrinterTargets;
namespace lpt = pc::audio::lpt;

// The tests build PrinterTargets from a target list, print byte by byte to a zero-based printer
// number, and check the files written or the status returned. This helper expects the ready status
// for each byte. Output is read back only after the object is closed or destroyed, so that nothing
// is still on its way.
void print_text(PrinterTargets& p, int number, const std::string& text) {
  for (char c : text) EXPECT_EQ(p.print(number, uint8_t(c)), lpt::kNotBusy | lpt::kSelected);
}

TEST(PrinterTargets, EachLptGoesToItsOwnTargetAndTheDefaultIsAFileInTheCurrentDirectory) {
  testsupport::TempDir dir;
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    // LPT1 is not named and so gets the default file, which is why the current directory is moved
    // to the temporary one. The comma inside the last name does not start a new target.
    PrinterTargets p("lpt2=file:" + dir.file("two.prn") + ",lpt3=" + dir.file("three,with comma.prn"));
    print_text(p, 0, "one\r\n");
    // The explicit length 5 keeps the trailing zero byte, which a plain literal would lose.
    print_text(p, 1, std::string("two\x1b\x00", 5));
    print_text(p, 2, "three");
  }
  std::filesystem::current_path(cwd);
  EXPECT_EQ(testsupport::read_file(dir.file("LPT1.PRN")), "one\r\n");
  EXPECT_EQ(testsupport::read_file(dir.file("two.prn")), std::string("two\x1b\x00", 5));
  EXPECT_EQ(testsupport::read_file(dir.file("three,with comma.prn")), "three");
}

TEST(PrinterTargets, PipeRunsTheCommandWithItsWordsAndNoShell) {
  testsupport::TempDir dir;
  std::string out = dir.file("out; echo injected >hit");
  {
    // The target's words reach dd as they are: ';' and '>' stay literal.
    PrinterTargets p("pipe:dd status=none \"of=" + out + "\"");
    print_text(p, 0, "raw bytes\x0c");
    p.close();
  }
  EXPECT_EQ(testsupport::read_file(out), "raw bytes\x0c");
  EXPECT_EQ(PrinterTargets::split_command("lp -d \"my queue\" -o raw"),
            (std::vector<std::string>{"lp", "-d", "my queue", "-o", "raw"}));
}

TEST(PrinterTargets, FailuresAnswerIoErrorAndTimeOutAndAreReportedOnce) {
  testing::internal::CaptureStderr();
  // A target that cannot be opened does not fail the constructor; the error shows in the status of
  // each print.
  PrinterTargets p("lpt1=/nonexistent/dir/out.prn,lpt2=pipe:/nonexistent/command,lpt3=none");
  for (int number : {0, 1, 2}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.print(number, 'x'), lpt::kIoError | lpt::kTimeOut) << "LPT" << number + 1;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/nonexistent/dir/out.prn"), std::string::npos) << err;
  EXPECT_NE(err.find("/nonexistent/command"), std::string::npos) << err;
  // First and last match at the same place mean that LPT1 is named once, despite three failed
  // prints.
  EXPECT_EQ(err.find("LPT1"), err.rfind("LPT1")) << "reported more than once: " << err;
  // Malformed lists, unlike unusable targets, throw at construction.
  EXPECT_THROW(PrinterTargets("lpt4=x"), pc::audio::PrinterError);
  EXPECT_THROW(PrinterTargets("pipe:\"unbalanced"), pc::audio::PrinterError);
}

}  // namespace
