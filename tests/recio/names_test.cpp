// Device names, full paths, error classes, and connection by name.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "recio/connection/names.h"
#include "recio/recio.h"
#include "tests/recio/scenario.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wine.h"

#ifdef _WIN32
#include "platform/win32/win32.h"
#endif

namespace {

// Checks how a file name becomes a device, a full path or a connected unit, and which error number
// a failure gets. The first tests call the lookup, the path resolver and the error classes
// directly with tables of names or codes. The Connection tests instead carry out statements inside
// scenario::Run and judge the run by its exit status, report, output and the files it left. The
// lambdas given to it capture nothing, so a table case reaches them through a static variable.
TEST(DeviceNames, CodesAndTheCut) {
  struct Case {
    const char* name;
    int code;
    const char* cut;  // the name after the lookup
  };
  // An extension is dropped after CON, PRN, NUL and AUX, but it makes LPT1.DAT, ERR.LOG, USER.TXT
  // and LINE.X ordinary names with code -1. Letter case does not matter. The name has to match as
  // a whole: CO, CONX and LPT5 are no devices, nor is a name behind a directory, such as C:\NUL.
  const Case cases[] = {
      {"CON", 1, "CON"},       {"con", 1, "con"},       {"CON.DAT", 1, "CON"},   {"con.txt", 1, "con"},
      {"CON.", 1, "CON"},      {"USER", 1, "USER"},     {"PRN", -2, "PRN"},      {"prn.x", -2, "prn"},
      {"COM1", -4, "COM1"},    {"LPT1", -2, "LPT1"},    {"lpt4", -2, "lpt4"},    {"NUL", -3, "NUL"},
      {"NUL.TXT", -3, "NUL"},  {"AUX.X", -4, "AUX"},    {"ERR", 2, "ERR"},       {"LINE", -4, "LINE"},
      {"LPT1.DAT", -1, "LPT1.DAT"}, {"ERR.LOG", -1, "ERR.LOG"}, {"USER.TXT", -1, "USER.TXT"},
      {"CON.EXE", 1, "CON"},  {"LINE.X", -1, "LINE.X"},   {"LPT5", -1, "LPT5"},       {"CONX", -1, "CONX"},
      {"CO", -1, "CO"},        {"a.CON", -1, "a.CON"},  {"C:\\NUL", -1, "C:\\NUL"}, {"", -1, ""},
  };
  for (const Case& c : cases) {
    // The length goes in and comes back, which is how the cut is reported: CON.DAT enters as 7 and
    // returns as 3, with the characters themselves untouched. LPT1.DAT keeps its 8.
    size_t length = std::strlen(c.name);
    EXPECT_EQ(recio::LookupDeviceName(c.name, &length), c.code) << c.name;
    EXPECT_EQ(std::string(c.name, length), c.cut) << c.name;
  }
}

// Folds both outcomes into one string for the table. A negative result means failure; otherwise it
// is the length of the path in the buffer, so the text is taken by count.
std::string Resolve(const std::string& name) {
  char out[recio::kFullPathMax + 1];
  int n = recio::ResolveFullPath(name.data(), name.size(), out);
  return n < 0 ? "(fails)" : std::string(out, static_cast<size_t>(n));
}

std::string CurrentDirectory() {
  char cwd[1024];
  uint32_t n = plat::GetCurrentDirectory(cwd, sizeof cwd);
  return std::string(cwd, n);
}

// Puts each test into a fresh current directory and records that directory for drive C as well.
// Both are state of the whole process, so SetUp sets them anew for each test.
class FullPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch::MakeDir("paths");
    ASSERT_FALSE(dir_.empty());
    std::filesystem::current_path(dir_);
    // Read back only after the change of directory, because the expected paths are built from the
    // form the platform layer reports.
    cwd_ = CurrentDirectory();
    // Windows keeps a drive's current directory in a variable of this form. Setting it makes
    // C:old.txt resolve to the same place as old.txt.
    plat::SetEnvironmentVariable("=C:", cwd_.c_str());
  }
  void TearDown() override {
    std::error_code ec;
    // The process has to leave the directory before it is removed, since Windows refuses to delete
    // a current directory. The error_code overload keeps a failure here from throwing.
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    scratch::RemoveDir(dir_);
  }
  // The name as the helper made it, for the file system calls; expected results use cwd_ instead.
  std::string dir_;
  std::string cwd_;  // the current directory as C:\...
};

TEST_F(FullPaths, EachRule) {
  const std::string& d = cwd_;
  // What "..\x" must climb to: the current directory without its last component.
  const std::string parent = d.substr(0, d.rfind('\\'));
  struct Case {
    std::string name;
    std::string full;
  };
  // Both kinds of slash separate components, and the drive letter keeps its case. In "/x/./y/.."
  // the dot is dropped and ".." takes away y, leaving C:\x, whereas "..." is an ordinary name. An
  // empty component, as in a//b, fails, and so does climbing above the root. The last two cases
  // mark the length limit: 3 + 256 = 259 characters pass and 260 fail.
  const std::vector<Case> cases = {
      {"", d},
      {"old.txt", d + "\\old.txt"},
      {"./old.txt", d + "\\old.txt"},
      {".\\old.txt", d + "\\old.txt"},
      {"a/b\\c", d + "\\a\\b\\c"},
      {"a/../old.txt", d + "\\old.txt"},
      {"../x", parent + "\\x"},
      {".", d},
      {"...", d + "\\..."},
      {"a/", d + "\\a"},
      {"C:\\", "C:\\"},
      {"c:/x/y", "c:\\x\\y"},
      {"\\x\\y", "C:\\x\\y"},
      {"/x/./y/..", "C:\\x"},
      {"C:old.txt", d + "\\old.txt"},
      {"\\\\server\\share\\x\\y", "\\\\server\\share\\x\\y"},
      {"//server/share", "\\\\server\\share"},
      {"\\\\server", "\\\\server"},
      {"\\\\", "(fails)"},
      {"\\\\server\\\\x", "(fails)"},
      {"a//b", "(fails)"},
      {"C:\\..", "(fails)"},
      {"D:x", "(fails)"},
      {"C:\\" + std::string(256, 'x'), "C:\\" + std::string(256, 'x')},
      {"C:\\" + std::string(257, 'x'), "(fails)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.name), c.full) << "[" << c.name << "]";
}

TEST_F(FullPaths, DriveRelativeNamesUseTheDrivesRecordedDirectory) {
  // SetUp makes the recorded and the real directory equal, so they must be set apart here to show
  // which of them each form of name uses.
  plat::SetEnvironmentVariable("=C:", "C:\\elsewhere");
  EXPECT_EQ(Resolve("C:x"), "C:\\elsewhere\\x");
  EXPECT_EQ(Resolve("x"), cwd_ + "\\x");  // the process's own directory is unchanged
}

TEST(OpenErrors, ClassesOfPlatformCodes) {
  struct Case {
    std::vector<uint32_t> codes;
    int failure;
  };
  const std::vector<Case> cases = {
      {{2, 3, 15, 18, 53, 67, 161, 206}, 6416},
      {{5, 16, 19, 20, 32, 33, 36, 65, 82, 83, 108, 132, 158, 167}, 6414},
      {{80, 183}, 6415},
      {{4}, 6417},
      {{6, 7, 8, 9, 10, 11, 17, 89, 109, 112, 114, 128, 129, 130, 145, 164, 188, 195, 202, 215}, 6419},
      {{1, 12, 13, 87, 123, 131, 1117, 1921}, 6412},
  };
  for (const Case& c : cases)
    for (uint32_t code : c.codes) EXPECT_EQ(recio::FailureForOpenError(code), c.failure) << code;
}

// Connections by name and their reports, from real conditions in a fresh
// directory.
struct ConnectCase {
  const char* name;
  recio::OpenStatus status;
  const char* report;  // start of the report; empty: connects
};

TEST(Connection, FailuresFromRealConditions) {
  const ConnectCase cases[] = {
      {"missing.txt", recio::OpenStatus::kOld, "\r\nrun-time error F6416: OPEN(missing.txt)\r\n- "},
      {"  missing.txt  ", recio::OpenStatus::kOld, "\r\nrun-time error F6416: OPEN(missing.txt)\r\n- "},
      {"nodir/new.txt", recio::OpenStatus::kUnknown, "\r\nrun-time error F6416: OPEN(nodir/new.txt)\r\n- "},
      {"adir", recio::OpenStatus::kUnknown, "\r\nrun-time error F6414: OPEN(adir)\r\n- "},
      {"adir", recio::OpenStatus::kOld, "\r\nrun-time error F6414: OPEN(adir)\r\n- "},
      {"D:x", recio::OpenStatus::kUnknown, "\r\nrun-time error F6416: OPEN(D:x)\r\n- "},
      {"\\\\host\\share\\x", recio::OpenStatus::kOld, "\r\nrun-time error F6416: OPEN(\\\\host\\share\\x)\r\n- "},
      {"old.txt", recio::OpenStatus::kOld, ""},
      {"new.txt", recio::OpenStatus::kUnknown, ""},
  };
  for (const ConnectCase& c : cases) {
    scenario::Outcome o = scenario::Run(
        [&c] {
          std::error_code ec;
          std::filesystem::create_directory("adir", ec);
          recio::ConnectUnit(10, c.name, static_cast<int32_t>(std::strlen(c.name)), c.status);
          recio::StopRun();
        },
        {{"old.txt", "x\n"}});
    if (*c.report) {
      EXPECT_EQ(o.status, 1) << c.name;
      EXPECT_TRUE(scenario::StartsWith(o.err, c.report)) << c.name << ": " << o.err;
    } else {
      EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
    }
  }
}

TEST(Connection, CreateNewOnAnExistingFileAndTooManyOpenFiles) {
  scenario::Outcome exists = scenario::Run([] {
    // kUnknown opens a file that is already there, as ro.txt shows further down, so a clash on
    // creation is injected instead. The final argument is 3 here, against 1 in the fallback test,
    // where a later open has to succeed.
    plat::seam::FailCall(plat::seam::Call::kOpen, 1, plat::err::kFileExists, 3);
    recio::ConnectUnit(20, "new.txt", 7, recio::OpenStatus::kUnknown);
  });
  EXPECT_EQ(exists.status, 1);
  EXPECT_TRUE(scenario::StartsWith(exists.err, "\r\nrun-time error F6415: OPEN(new.txt)\r\n- ")) << exists.err;

  scenario::Outcome many = scenario::Run([] {
    plat::seam::FailCall(plat::seam::Call::kOpen, 1, plat::err::kTooManyOpenFiles, 3);
    recio::ConnectUnit(20, "new.txt", 7, recio::OpenStatus::kUnknown);
  });
  EXPECT_TRUE(scenario::StartsWith(many.err, "\r\nrun-time error F6417: OPEN(new.txt)\r\n- ")) << many.err;

  scenario::Outcome other = scenario::Run([] {
    plat::seam::FailCall(plat::seam::Call::kOpen, 1, plat::err::kNotEnoughMemory, 3);
    recio::ConnectUnit(20, "new.txt", 7, recio::OpenStatus::kUnknown);
  });
  EXPECT_TRUE(scenario::StartsWith(other.err, "\r\nrun-time error F6419: OPEN(new.txt)\r\n- ")) << other.err;
}

// The action fallback: a read-write open refused, the read-only one taken.
TEST(Connection, ReadOnlyFallbackReadsAndRefusesWrites) {
  scenario::Outcome o = scenario::Run(
      [] {
        // Only the first open is refused, so the connection itself succeeds and the failure
        // appears at the write: the report names WRITE, not OPEN.
        plat::seam::FailCall(plat::seam::Call::kOpen, 1, plat::err::kAccessDenied, 1);
        recio::ConnectUnit(20, "ro.txt", 6, recio::OpenStatus::kUnknown);
        static char text[] = "new";
        recio::TransferItem item = recio::Chars(text, 3);
        recio::WriteStatement(20, recio::LayoutField("(a3)", 4), &item, 1);
        recio::StopRun();
      },
      {{"ro.txt", "old contents\n"}});
  EXPECT_EQ(o.status, 1);
  // The cut before the first write is refused; Wine refuses it with 87, not 5.
  const char* refused = test_system::UnderWine() ? "F6423" : "F6421";
  EXPECT_TRUE(scenario::StartsWith(o.err, std::string("\r\nrun-time error ") + refused + ": WRITE(ro.txt)\r\n- "))
      << o.err;
  // The refused write must leave the old contents whole, with nothing cut off.
  EXPECT_EQ(o.files["ro.txt"], "old contents\n");

  scenario::Outcome read = scenario::Run(
      [] {
        plat::seam::FailCall(plat::seam::Call::kOpen, 1, plat::err::kAccessDenied, 1);
        // The injected refusal falls on the first open of the run, so ro.txt has to be connected
        // before copy.txt.
        recio::ConnectUnit(10, "ro.txt", 6, recio::OpenStatus::kOld);
        recio::ConnectUnit(20, "copy.txt", 8, recio::OpenStatus::kUnknown);
        // Exactly the 12 characters of "old contents", so the copy shows no padding.
        char line[12];
        recio::TransferItem item = recio::Chars(line, 12);
        recio::ReadStatement(10, recio::LayoutField("(a12)", 5), &item, 1, false);
        recio::WriteStatement(20, recio::LayoutField("(a12)", 5), &item, 1);
        recio::StopRun();
      },
      {{"ro.txt", "old contents\n"}});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.files["copy.txt"], "old contents\r\n");
}

// Which spellings of a connected file the inquiry finds connected.
TEST(Connection, InquiryFindsConnectedSpellings) {
  struct Case {
    std::string name;
    bool connected;
    bool exists;
  };
  const std::vector<Case> cases = {
      {"old.txt", true, true},
      {"OLD.TXT", true, true},
      {"./old.txt", true, true},
      {".\\old.txt", true, true},
      {"  old.txt", true, true},
      {"sub/../old.txt", true, true},
      {"{cdir}\\old.txt", true, true},
      {"{dir}/old.txt", true, true},
#ifndef _WIN32  // a symbolic link needs a privilege on Windows
      {"link.txt", true, true},
#endif
      {"hard.txt", true, true},
      {"CON", true, true},
      {"con", true, true},
      {"con.txt", false, true},
      {"USER", false, true},
      {"other.txt", false, true},
      {"missing.txt", false, false},
      {"sub", false, true},
#ifdef _WIN32
      {"old.txt.", true, true},  // Windows drops the trailing dots of a name
#else
      {"old.txt.", false, false},
#endif
  };
  scenario::Outcome o = scenario::Run(
      [&cases] {
        std::error_code ec;
        std::filesystem::create_directory("sub", ec);
#ifndef _WIN32
        if (!ec) std::filesystem::create_symlink("old.txt", "link.txt", ec);
#endif
        if (!ec) std::filesystem::create_hard_link("old.txt", "hard.txt", ec);
        if (ec) frame::ExitRun(3);
        char cwd[512];
        uint32_t n = plat::GetCurrentDirectory(cwd, sizeof cwd);
        const std::string native = std::filesystem::current_path().string();
        recio::ConnectUnit(10, "old.txt", 7, recio::OpenStatus::kOld);
        recio::ConnectUnit(20, "answers.txt", 11, recio::OpenStatus::kUnknown);
        for (const Case& c : cases) {
          std::string name = c.name;
          if (name.rfind("{cdir}", 0) == 0) name = std::string(cwd, n) + name.substr(6);
          if (name.rfind("{dir}", 0) == 0) name = native + name.substr(5);
          recio::Inquiry answer = recio::InquireByName(name.data(), static_cast<int32_t>(name.size()));
          char line[2] = {answer.connected ? 'C' : '-', answer.exists ? 'E' : '-'};
          recio::TransferItem item = recio::Chars(line, 2);
          recio::WriteStatement(20, recio::LayoutField("(a2)", 4), &item, 1);
        }
        recio::StopRun();
      },
      {{"old.txt", "x\n"}, {"other.txt", "y\n"}});
  EXPECT_EQ(o.status, 0) << o.err;
  std::string expected;
  for (const Case& c : cases) expected += std::string(1, c.connected ? 'C' : '-') + (c.exists ? 'E' : '-') + "\r\n";
  std::string got = o.files["answers.txt"];
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(got.substr(i * 4, 2), expected.substr(i * 4, 2)) << cases[i].name;
}

#ifdef _WIN32
// A file system without 128-bit file ids reports an id of 0 (to be ignored):
// the 64-bit indexes still tell that a hard link is the old file, for the
// inquiry and for the connection alike.
TEST(Connection, HardLinkIsTheOldFileWithoutA128BitId) {
  scenario::Outcome o = scenario::Run(
      [] {
        plat::detail::System().fileIdInfo = [](HANDLE h, FILE_ID_INFO* info) {
          if (!plat::detail::SystemFileIdInfo(h, info)) return FALSE;
          std::memset(info->FileId.Identifier, 0, sizeof info->FileId.Identifier);
          return TRUE;
        };
        std::error_code ec;
        std::filesystem::create_hard_link("old.txt", "hard.txt", ec);
        if (ec) frame::ExitRun(3);
        recio::ConnectUnit(10, "old.txt", 7, recio::OpenStatus::kOld);
        for (const char* name : {"hard.txt", "other.txt"}) {
          recio::Inquiry answer = recio::InquireByName(name, static_cast<int32_t>(std::strlen(name)));
          static const char kAnswer[] = "-C";
          uint32_t written = 0;
          plat::WriteFile(plat::GetStdHandle(plat::StdHandle::kOutput), &kAnswer[answer.connected], 1, &written);
        }
        recio::ConnectUnit(20, "hard.txt", 8, recio::OpenStatus::kUnknown);
      },
      {{"old.txt", "x\n"}, {"other.txt", "y\n"}});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, "C-");
  EXPECT_TRUE(scenario::StartsWith(o.err, "\r\nrun-time error F6413: OPEN(hard.txt)\r\n- ")) << o.err;
  EXPECT_EQ(o.files["old.txt"], "x\n");
}
#endif

// The unit layer's device names are decided before any identity is asked
// for: the inquiry opens none of them (a port's modem lines, a pipe's one
// instance), while a file name is asked about.
TEST(Connection, DeviceNamesAreNotOpenedByTheInquiry) {
  scenario::Outcome o = scenario::Run(
      [] {
        recio::ConnectUnit(10, "old.txt", 7, recio::OpenStatus::kOld);
        std::string counts;
        for (const char* name : {"COM1", "aux.txt", "LINE", "prn.x", "LPT3", "NUL", "err", "other.txt"}) {
          plat::seam::Reset();
          recio::InquireByName(name, static_cast<int32_t>(std::strlen(name)));
          counts += plat::seam::CallCount(plat::seam::Call::kIdentity) ? 'I' : '-';
        }
        uint32_t written = 0;
        plat::WriteFile(plat::GetStdHandle(plat::StdHandle::kOutput), counts.data(),
                        static_cast<uint32_t>(counts.size()), &written);
        frame::ExitRun(0);
      },
      {{"old.txt", "x\n"}, {"other.txt", "y\n"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "-------I");
}

TEST(Connection, DeviceNamesAndTheConnectedNameRule) {
  // NUL is exempt from the connected-name rule.
  scenario::Outcome nul = scenario::Run([] {
    recio::ConnectUnit(10, "NUL", 3, recio::OpenStatus::kOld);
    // The extension is cut, so both units name the same device, and no file called nul.txt may
    // appear.
    recio::ConnectUnit(20, "nul.txt", 7, recio::OpenStatus::kUnknown);
    recio::StopRun();
  });
  EXPECT_EQ(nul.status, 0) << nul.err;
  EXPECT_EQ(nul.files.count("nul.txt"), 0u);

  // A device name (cut or not) that is already connected under another unit
  // number. CON never fails this way: the console slot matches it first.
  scenario::Outcome clash = scenario::Run([] {
    recio::ConnectUnit(10, "ERR", 3, recio::OpenStatus::kOld);
    // The second spelling differs only in case and still clashes; the report quotes it as given.
    recio::ConnectUnit(20, "err", 3, recio::OpenStatus::kUnknown);
  });
  EXPECT_EQ(clash.status, 1);
  EXPECT_TRUE(scenario::StartsWith(clash.err, "\r\nrun-time error F6413: OPEN(err)\r\n- ")) << clash.err;

  // con.txt reaches the console: a record written to it shows on standard
  // output with its first character taken as carriage control.
  scenario::Outcome console = scenario::Run([] {
    recio::ConnectUnit(20, "con.txt", 7, recio::OpenStatus::kUnknown);
    static char text[] = " hello";
    recio::TransferItem item = recio::Chars(text, 6);
    recio::WriteStatement(20, recio::LayoutField("(a6)", 4), &item, 1);
    recio::StopRun();
  });
  EXPECT_EQ(console.status, 0) << console.err;
  EXPECT_EQ(console.out, "hello\r\nStop - Program terminated.\r\n\r\n");
  EXPECT_EQ(console.files.count("con.txt"), 0u);
}

TEST(Connection, EmptyNameTakesTheNextArgumentOrAsks) {
  // No argument is left (the scenario passes only its own name): the prompt,
  // and the reply from standard input.
  scenario::Outcome asked = scenario::Run(
      [] {
        // The name starts with a zero character, and the length of 4 covers it and the letters
        // behind it. It must count as missing all the same.
        char name[] = "\0abc";
        recio::ConnectUnit(10, name, 4, recio::OpenStatus::kOld);
        recio::StopRun();
      },
      {{"given.txt", "x\n"}}, "\n  given.txt  \n");
  EXPECT_EQ(asked.status, 0) << asked.err;
  // The prompt is expected twice: the first reply is an empty line and is asked again, the second
  // names given.txt between blanks that must be ignored.
  EXPECT_EQ(asked.out,
            "File name missing or blank - please enter file name\r\nUNIT 10? "
            "File name missing or blank - please enter file name\r\nUNIT 10? "
            "Stop - Program terminated.\r\n");
}

}  // namespace
