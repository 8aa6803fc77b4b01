// Printer targets for LPT1..LPT3: files, a command's standard input run
// without a shell, the default file, failures reported through the status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/printer_targets.h"
#include "tests/support/run.h"

namespace {

using pc::audio::PrinterTargets;
namespace lpt = pc::audio::lpt;

void print_text(PrinterTargets& p, int number, const std::string& text) {
  for (char c : text) EXPECT_EQ(p.print(number, uint8_t(c)), lpt::kNotBusy | lpt::kSelected);
}

TEST(PrinterTargets, EachLptGoesToItsOwnTargetAndTheDefaultIsAFileInTheCurrentDirectory) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  {
    PrinterTargets p("lpt2=file:" + dir.file("two.prn") + ",lpt3=" + dir.file("three,with comma.prn"));
    print_text(p, 0, "one\r\n");
    print_text(p, 1, std::string("two\x1b\x00", 5));
    print_text(p, 2, "three");
  }
  EXPECT_EQ(testsupport::read_file(dir.file("LPT1.PRN")), "one\r\n");
  EXPECT_EQ(testsupport::read_file(dir.file("two.prn")), std::string("two\x1b\x00", 5));
  EXPECT_EQ(testsupport::read_file(dir.file("three,with comma.prn")), "three");
}

// A target without lptN= is the station's printer: the port the program
// prints on (PICDUMP's port from MODE.DAT), whichever it is; other ports
// keep their own targets or LPTn.PRN.
TEST(PrinterTargets, ATargetWithoutPortIsThePortTheProgramPrintsOn) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  {
    PrinterTargets p(dir.file("station.prn"));
    print_text(p, 1, "two");
    print_text(p, 0, "one");
    print_text(p, 1, "+");
  }
  {
    PrinterTargets p(dir.file("rest.prn") + ",lpt2=" + dir.file("named.prn"));
    print_text(p, 1, "2");
    print_text(p, 2, "3");
  }
  EXPECT_EQ(testsupport::read_file(dir.file("station.prn")), "two+");
  EXPECT_EQ(testsupport::read_file(dir.file("LPT1.PRN")), "one");
  EXPECT_EQ(testsupport::read_file(dir.file("named.prn")), "2");
  EXPECT_EQ(testsupport::read_file(dir.file("rest.prn")), "3");
}

// A printer file keeps every run's job; a later job starts on a new page,
// with one form feed between jobs.
TEST(PrinterTargets, ALaterRunToAPrinterFileStartsANewPage) {
  testsupport::TempDir dir;
  std::string path = dir.file("out.prn");
  for (const char* job : {"first", "second\x0c", "third"}) {
    PrinterTargets p("file:" + path);
    print_text(p, 0, job);
  }
  { PrinterTargets untouched("file:" + path); }
  EXPECT_EQ(testsupport::read_file(path), "first\x0csecond\x0cthird");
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
  PrinterTargets p("lpt1=/nonexistent/dir/out.prn,lpt2=pipe:/nonexistent/command,lpt3=none");
  for (int number : {0, 1, 2}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.print(number, 'x'), lpt::kIoError | lpt::kTimeOut) << "LPT" << number + 1;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/nonexistent/dir/out.prn"), std::string::npos) << err;
  EXPECT_NE(err.find("/nonexistent/command"), std::string::npos) << err;
  EXPECT_EQ(err.find("LPT1"), err.rfind("LPT1")) << "reported more than once: " << err;
  EXPECT_THROW(PrinterTargets("lpt4=x"), pc::audio::PrinterError);
  EXPECT_THROW(PrinterTargets("pipe:\"unbalanced"), pc::audio::PrinterError);
}

}  // namespace

namespace {

// A command that never reads: printing goes on at full speed into the
// bounded buffer, then answers time-out; the stall is reported once, and
// the end of the run neither waits for the command nor for the bytes.
TEST(PrinterTargets, APipeWhoseCommandDoesNotReadNeverBlocks) {
  using Clock = std::chrono::steady_clock;
  testing::internal::CaptureStderr();
  // The command outlives the test: it must not hold the test's output open.
  int saved_stdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null, STDOUT_FILENO);
  auto start = Clock::now();
  size_t refused = 0;
  {
    PrinterTargets p("pipe:sleep 20");
    const size_t bytes = PrinterTargets::kMaxWaitingBytes + (1 << 18);  // past the pipe's own buffer
    for (size_t i = 0; i < bytes; ++i) {
      uint8_t status = p.print(0, 'x');
      if (status != (lpt::kNotBusy | lpt::kSelected)) {
        EXPECT_EQ(status, lpt::kSelected | lpt::kTimeOut);
        ++refused;
      }
    }
    p.pump();
    p.close();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  close(null);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GT(refused, 0u);
  EXPECT_LT(seconds, 15) << "waited for the command";
  EXPECT_EQ(err.find("not taking data"), err.rfind("not taking data")) << err;
  EXPECT_NE(err.find("not taking data"), std::string::npos) << err;
  EXPECT_NE(err.find("were not taken"), std::string::npos) << err;
  EXPECT_NE(err.find("still running"), std::string::npos) << err;
}

// A command that ends early fails its printer; the broken pipe does not
// end the process.
TEST(PrinterTargets, ACommandThatEndsEarlyFailsThePrinterAndNothingElse) {
  testing::internal::CaptureStderr();
  PrinterTargets p("pipe:true");
  p.print(0, 'x');  // starts the command
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  uint8_t status = 0;
  for (int i = 0; i < 4096 && status != (lpt::kIoError | lpt::kTimeOut); ++i) status = p.print(0, 'x');
  p.close();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, lpt::kIoError | lpt::kTimeOut) << err;
  EXPECT_NE(err.find("Broken pipe"), std::string::npos) << err;
}

}  // namespace
