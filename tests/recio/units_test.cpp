// Unit selection and the closing of every unit at exit.
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "recio/recio.h"
#include "recio/statements/statement.h"
#include "tests/recio/scenario.h"

namespace {

// Writes one record to each of two files on units 30 (slot 1) and 20 (slot 2).
void WriteToBoth() {
  recio::ConnectUnit(30, "a.dat", 5, recio::OpenStatus::kUnknown);
  recio::ConnectUnit(20, "b.dat", 5, recio::OpenStatus::kUnknown);
  static char text[] = "rec";
  recio::TransferItem item = recio::Chars(text, 3);
  recio::WriteStatement(30, recio::LayoutField("(a3)", 4), &item, 1);
  recio::WriteStatement(20, recio::LayoutField("(a3)", 4), &item, 1);
}

// The units are closed in slot order; a failure stops the closing, and the
// units behind it keep their output unwritten. The run then ends with 1.
TEST(ClosingAtExit, SlotOrderAndStopAtTheFirstFailure) {
  struct Case {
    int failingFile;  // 1: a.dat (slot 1), 2: b.dat (slot 2), 0: none
    const char* a;
    const char* b;
    const char* report;
    int status;
  };
  const Case cases[] = {
      {0, "rec\r\n", "rec\r\n", "", 0},
      {1, "", "", "\r\nrun-time error F6422: CLOSE(a.dat)\r\n- ", 1},
      {2, "rec\r\n", "", "\r\nrun-time error F6422: CLOSE(b.dat)\r\n- ", 1},
  };
  for (const Case& c : cases) {
    scenario::Outcome o = scenario::Run([&c] {
      const std::vector<plat::Handle> handles = scenario::NextFileHandles(2);
      WriteToBoth();
      if (c.failingFile > 0)
        plat::seam::FailCall(plat::seam::Call::kWrite, 1, plat::err::kDiskFull, 0, handles[c.failingFile - 1]);
      recio::StopRun();
    });
    EXPECT_EQ(o.status, c.status) << c.failingFile;
    EXPECT_EQ(o.files["a.dat"], c.a) << c.failingFile;
    EXPECT_EQ(o.files["b.dat"], c.b) << c.failingFile;
    EXPECT_TRUE(scenario::StartsWith(o.err, c.report)) << o.err;
    // The stop text comes first; the console output unit is closed last, so
    // a failure before it leaves its line end unwritten.
    EXPECT_EQ(o.out, std::string("Stop - Program terminated.\r\n")) << c.failingFile;
  }
}

// Units 0, 5, 6 and the default unit reach the console units.
TEST(Selection, ConsoleNumbers) {
  scenario::Outcome o = scenario::Run(
      [] {
        char reply[4];
        recio::TransferItem in = recio::Chars(reply, 4);
        for (int32_t unit : {5, 0, recio::kDefaultUnit}) {
          recio::ReadStatement(unit, recio::LayoutField("(a4)", 4), &in, 1, false);
          recio::WriteStatement(unit == 5 ? 6 : unit, recio::LayoutField("(a4)", 4), &in, 1);
        }
        recio::StopRun();
      },
      {}, " one\n two\n six\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "one\r\ntwo\r\nsix\r\nStop - Program terminated.\r\n\r\n");
}

// A number found once is found again only while its unit is connected: after
// a close the number reaches the unit connected to it since, or none; also
// for a prepared read, whose record keeps the unit it found (one record for
// both reads, as one call site's), also when the table's count of changes
// has gone 2^32 past the one the record saw, so that a 32-bit ticket would
// hold again.
TEST(Selection, ANumberClosedFindsItsNewUnitOrNone) {
  struct Case {
    const char* name;
    int32_t reconnected;  // the number connected to b.dat after unit 10 is closed, or 0
    bool countGoneRound;
    int status;
    const char* file;  // out.dat: the records read
  };
  const Case cases[] = {
      {"connected again", 10, false, 0, "first \r\nsecond\r\n"},
      {"connected again, the count gone round", 10, true, 0, "first \r\nsecond\r\n"},
      {"another number takes its slot", 12, false, 1, "first \r\n"},
      {"nothing connected since", 0, false, 1, "first \r\n"},
      {"nothing connected since, the count gone round", 0, true, 1, "first \r\n"},
  };
  for (const Case& c : cases) {
    for (const bool prepared : {false, true}) {
      const int32_t reconnected = c.reconnected;
      const bool countGoneRound = c.countGoneRound;
      scenario::Outcome o = scenario::Run(
          [reconnected, countGoneRound, prepared] {
            recio::ConnectUnit(20, "out.dat", 7, recio::OpenStatus::kUnknown);
            static char field[6];
            recio::TransferItem item = recio::Chars(field, 6);
            static recio::PreparedStatement read;
            auto readTen = [&] {
              if (prepared)
                recio::ReadStatement(read, 10, recio::LayoutField("(a6)", 4), &item, 1, false);
              else
                recio::ReadStatement(10, recio::LayoutField("(a6)", 4), &item, 1, false);
            };
            recio::ConnectUnit(10, "a.dat", 5, recio::OpenStatus::kOld);
            readTen();
            recio::WriteStatement(20, recio::LayoutField("(a6)", 4), &item, 1);
            const uint64_t seen = recio::Table().slotChanges;
            recio::CloseUnit(10);
            if (reconnected) recio::ConnectUnit(reconnected, "b.dat", 5, recio::OpenStatus::kOld);
            if (countGoneRound) recio::Table().slotChanges = seen + (uint64_t{1} << 32);
            readTen();
            recio::WriteStatement(20, recio::LayoutField("(a6)", 4), &item, 1);
            recio::StopRun();
          },
          {{"a.dat", "first\n"}, {"b.dat", "second\n"}});
      const std::string name = std::string(c.name) + (prepared ? ", prepared" : "");
      EXPECT_EQ(o.status, c.status) << name << o.err;
      EXPECT_EQ(o.files["out.dat"], c.file) << name;
      if (c.status) {
        EXPECT_TRUE(scenario::StartsWith(o.err, "\r\nrun-time error F6412")) << name << o.err;
      }
    }
  }
}

}  // namespace
