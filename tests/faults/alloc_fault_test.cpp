// Every allocation of a small run fails in turn, from start-up to the end.
// Each run must end in one of the ways the program has for a lack of memory,
// with its exact bytes and status, or run normally once the failing
// allocation lies beyond the last one; and the ways must come in the order in
// which a run reaches them.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"

namespace faults {
namespace {

using P = Prompt;

// How a run ended, in the order in which a run can reach them.
enum class Outcome { kR6008, kR6009, kR6024, kUnitsAtStart, kOpenOld, kOpenNew, kNormal, kOther };

const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::kR6008: return "R6008";
    case Outcome::kR6009: return "R6009";
    case Outcome::kR6024: return "R6024";
    case Outcome::kUnitsAtStart: return "F6700 at start-up";
    case Outcome::kOpenOld: return "F6700 OPEN(old.txt)";
    case Outcome::kOpenNew: return "F6700 OPEN(new.txt)";
    case Outcome::kNormal: return "normal run";
    case Outcome::kOther: return "something else";
  }
  return "?";
}

const char kOldBytes[] = "abc\n  def   \n";

// Sorts a run by its exact bytes; anything that is not exactly one of the
// expected ends is kOther, described in *why.
Outcome Classify(const Result& r, bool one, std::string* why) {
  const std::vector<Prompt> all = {P::kOld, P::kNew, P::kLength};
  const std::string memory = "not enough memory\r\n";
  const Files untouched = {{"old.txt", kOldBytes}};
  struct Expected {
    Outcome outcome;
    int status;
    std::string out, err;
    Files files;
  };
  const Expected ends[] = {
      {Outcome::kR6008, 255, "", "\r\nruntime error R6008\r\n- not enough space for arguments\r\n", untouched},
      {Outcome::kR6009, 255, "", "\r\nruntime error R6009\r\n- not enough space for environment\r\n", untouched},
      {Outcome::kR6024, 255, "", "\r\nruntime error R6024\r\n- not enough space for _onexit/atexit table", untouched},
      {Outcome::kUnitsAtStart, 1, "", "\r\nrun-time error F6700\r\n- " + memory, untouched},
      {Outcome::kOpenOld, 1, e2e::ExpectedStdout(one, {P::kOld}, End::kFailAfterRead),
       "\r\nrun-time error F6700: OPEN(old.txt)\r\n- " + memory, untouched},
      {Outcome::kOpenNew, 1, e2e::ExpectedStdout(one, all, End::kFailAfterRead),
       "\r\nrun-time error F6700: OPEN(new.txt)\r\n- " + memory, untouched},
      {Outcome::kNormal, 0, e2e::ExpectedStdout(one, all, End::kStop), "",
       {{"old.txt", kOldBytes}, {"new.txt", CopyOf(kOldBytes, 5)}}},
  };
  for (const Expected& e : ends)
    if (r.harness_error.empty() && !r.timed_out && r.exited && r.status == e.status && e2e::OutputIs(r, e.out) &&
        r.err == e.err && r.files == e.files)
      return e.outcome;
  *why = "status " + std::to_string(r.status) + (r.exited ? "" : " (not exited, signal " + std::to_string(r.signal) + ")") +
         (r.timed_out ? " (timed out)" : "") + ", stdout " + e2e::Show(r.out) + ", stderr " + e2e::Show(r.err) +
         ", new file " + (r.files.count("new.txt") ? e2e::Show(r.files.at("new.txt")) : "absent") +
         (r.on_screen ? std::string("; as a normal run: ") + e2e::OutputIs(r, e2e::ExpectedStdout(one, all, End::kStop)).message()
                      : std::string());
  return Outcome::kOther;
}

// repeat 1: only the k-th allocation fails; repeat 0: every one from the k-th on.
class EveryAllocationFails : public ::testing::TestWithParam<std::tuple<Console, uint32_t>> {};

TEST_P(EveryAllocationFails, EndsInAKnownWayOrRunsNormally) {
  const auto& [console, repeat] = GetParam();
  E2E_SKIP_UNLESS_APPLIES(console);
  const bool one = e2e::IsOneConsole(console);
  std::vector<Outcome> seen;
  const uint64_t kGiveUp = 200;  // far above the allocations of this run
  for (uint64_t k = 1; k <= kGiveUp; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    Result r = RunFixer(SeamDialogue(console, {"old.txt", "new.txt", "5"}, {{"old.txt", kOldBytes}},
                                     Rule("alloc", -1, k, 8, repeat)));
    std::string why;
    Outcome o = Classify(r, one, &why);
    ASSERT_NE(o, Outcome::kOther) << why;
    if (!seen.empty()) {
      ASSERT_GE(o, seen.back()) << OutcomeName(o) << " after " << OutcomeName(seen.back());
    }
    seen.push_back(o);
    if (o == Outcome::kNormal) break;
  }
  ASSERT_EQ(seen.back(), Outcome::kNormal) << "still failing after " << kGiveUp << " allocations";
  // Every stage that allocates was reached by some k.
  for (Outcome o : {Outcome::kR6008, Outcome::kR6009, Outcome::kR6024, Outcome::kUnitsAtStart, Outcome::kOpenOld,
                    Outcome::kOpenNew})
    EXPECT_NE(std::find(seen.begin(), seen.end(), o), seen.end()) << "no allocation failure gave " << OutcomeName(o);
}

INSTANTIATE_TEST_SUITE_P(Seam, EveryAllocationFails,
                         ::testing::Combine(::testing::Values(Console::kFile, Console::kPty),
                                            ::testing::Values(1u, 0u)),
                         [](const auto& info) {
                           return std::string(e2e::ConsoleName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) ? "_Once" : "_FromThenOn");
                         });

}  // namespace
}  // namespace faults
