// The fault seam in front of either backend: rules that fail the k-th call of
// a kind, on any handle or on one, with the code they name, and the text form
// in which a test run arms them. Built into both backends' test programs.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

namespace {

using plat::seam::Call;

// Gives each test two fresh, empty files on separate handles, so that rules bound to one handle
// can be told apart from rules on any handle.
class SeamTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // A rule left armed would fail the opens below. The second reset, after them, clears the
    // counts they added, so each test starts from zero.
    plat::seam::Reset();
    file_ = plat::OpenFile(Path("f").c_str(), plat::Access::kReadWrite, plat::Disposition::kCreateNew);
    ASSERT_NE(file_, plat::kInvalidHandle);
    other_ = plat::OpenFile(Path("g").c_str(), plat::Access::kReadWrite, plat::Disposition::kCreateNew);
    ASSERT_NE(other_, plat::kInvalidHandle);
    plat::seam::Reset();
  }
  void TearDown() override {
    // Disarms the test's rules before the handles are closed and the directory is cleaned up.
    plat::seam::Reset();
    plat::CloseFile(file_);
    plat::CloseFile(other_);
    ScratchDirTest::TearDown();
  }

  // Makes one call of the kind on handle h; true when it succeeded. A failed
  // call must leave its code and, for a write, write nothing.
  bool CallOnce(Call call, plat::Handle h, uint32_t* code) {
    // Clears the last error so that a code read at the end comes from this call and not from an
    // earlier one.
    plat::SetLastError(0);
    bool ok = false;
    char buffer[4];
    // A starting value no call here would give: a failed write that left n alone would show as 99
    // where 0 is expected.
    uint32_t n = 99;
    switch (call) {
      case Call::kOpen: {
        plat::Handle o = plat::OpenFile(Path("f").c_str(), plat::Access::kRead, plat::Disposition::kOpenExisting);
        ok = o != plat::kInvalidHandle;
        if (ok) plat::CloseFile(o);
        break;
      }
      case Call::kRead: ok = plat::ReadFile(h, buffer, sizeof buffer, &n); break;
      case Call::kWrite: {
        int64_t before = 0, after = 0;
        // The end position before and after gives the file's length around the write. Each write
        // made here therefore also makes two seek calls on the same handle, which matters to tests
        // that count seeks.
        plat::SetFilePointer(h, 0, plat::Whence::kEnd, &before);
        ok = plat::WriteFile(h, "ab", 2, &n);
        plat::SetFilePointer(h, 0, plat::Whence::kEnd, &after);
        if (!ok) {
          EXPECT_EQ(n, 0u);
          EXPECT_EQ(after, before) << "a failed write writes nothing";
        }
        break;
      }
      case Call::kSetLength: ok = plat::SetEndOfFile(h); break;
      case Call::kFileType: ok = plat::GetFileType(h) != plat::FileType::kUnknown; break;
      case Call::kSeek: {
        int64_t at = -1;
        ok = plat::SetFilePointer(h, 0, plat::Whence::kCurrent, &at);
        if (!ok) {
          EXPECT_EQ(at, -1) << "a failed seek gives no position";
        }
        break;
      }
      case Call::kIdentity: {
        plat::FileIdentity id{};
        ok = plat::IdentityOfHandle(h, &id);
        break;
      }
      case Call::kAlloc: {
        void* p = plat::Allocate(16);
        ok = p != nullptr;
        plat::Free(p);
        break;
      }
    }
    *code = plat::LastError();
    return ok;
  }

  // The outcome of `calls` calls in a row: '.' for success, 'F' for failure.
  std::string Pattern(Call call, plat::Handle h, int calls, uint32_t expectedCode) {
    std::string pattern;
    for (int i = 0; i < calls; ++i) {
      uint32_t code = 0;
      bool ok = CallOnce(call, h, &code);
      pattern += ok ? '.' : 'F';
      if (!ok) {
        EXPECT_EQ(code, expectedCode) << "call " << i + 1;
      }
    }
    return pattern;
  }

  plat::Handle file_ = plat::kInvalidHandle;
  plat::Handle other_ = plat::kInvalidHandle;
};

// A new kind of call needs an entry here as well as a case in CallOnce, or the tests that loop
// over the kinds pass it by.
const Call kAllCalls[] = {Call::kOpen,   Call::kRead,     Call::kWrite, Call::kSetLength,
                          Call::kAlloc, Call::kFileType, Call::kSeek,  Call::kIdentity};

TEST_F(SeamTest, KthCallOfEachKindFailsWithTheCodeThenOthersSucceed) {
  for (Call call : kAllCalls) {
    SCOPED_TRACE(static_cast<int>(call));
    // Needed for the count below: the five writes also make ten seeks, so without a reset the seek
    // round would end with 15 calls instead of 5.
    plat::seam::Reset();
    plat::seam::FailCall(call, 3, 1117);
    EXPECT_EQ(Pattern(call, file_, 5, 1117), "..F..");
    EXPECT_EQ(plat::seam::CallCount(call), 5u);
  }
}

TEST_F(SeamTest, RepeatFailsABlockOrEverythingFromTheKth) {
  struct Case {
    uint64_t k;
    uint32_t repeat;
    const char* pattern;
  };
  // Repeat is the length of the failing block: k 2 with repeat 3 fails calls 2, 3 and 4. Repeat 0
  // has no end, so k 4 fails everything from there on. In the last case the block covers calls 6
  // and 7, but only six are made.
  const Case cases[] = {{1, 1, "F....."}, {2, 3, ".FFF.."}, {4, 0, "...FFF"}, {6, 2, ".....F"}};
  for (const Case& c : cases) {
    plat::seam::Reset();
    plat::seam::FailCall(Call::kWrite, c.k, 112, c.repeat);
    EXPECT_EQ(Pattern(Call::kWrite, file_, 6, 112), c.pattern) << "k " << c.k << " repeat " << c.repeat;
  }
}

TEST_F(SeamTest, CountingStartsWhenTheRuleIsArmed) {
  // Reading an empty file succeeds at its end, so these two reads count as successes. The rule
  // armed next starts its own count at the third read, while CallCount goes on over all four.
  EXPECT_EQ(Pattern(Call::kRead, file_, 2, 0), "..");
  plat::seam::FailCall(Call::kRead, 1, 6);
  EXPECT_EQ(Pattern(Call::kRead, file_, 2, 6), "F.");
  EXPECT_EQ(plat::seam::CallCount(Call::kRead), 4u);
}

TEST_F(SeamTest, HandleFilterCountsOnlyCallsOnThatHandle) {
  plat::seam::FailCall(Call::kWrite, 2, 112, 1, other_);
  // Three writes on the other file leave the rule's count at zero, so it is still the second write
  // on other_ that fails. CallCount takes no notice of the filter: 3 + 3 = 6.
  EXPECT_EQ(Pattern(Call::kWrite, file_, 3, 112), "...");
  EXPECT_EQ(Pattern(Call::kWrite, other_, 3, 112), ".F.");
  EXPECT_EQ(plat::seam::CallCount(Call::kWrite), 6u);
}

TEST_F(SeamTest, HandleIsIgnoredForOpenAndAllocation) {
  // 12345 is not a handle this test opened. The rule fires all the same, since these kinds have no
  // handle to compare when they are called.
  plat::seam::FailCall(Call::kAlloc, 2, 8, 1, 12345);
  EXPECT_EQ(Pattern(Call::kAlloc, plat::kInvalidHandle, 3, 8), ".F.");
  plat::seam::FailCall(Call::kOpen, 1, 4, 1, 12345);
  EXPECT_EQ(Pattern(Call::kOpen, plat::kInvalidHandle, 2, 4), "F.");
}

// An identity asked by name counts with those asked by handle; a rule that
// names a handle counts only the calls on it.
TEST_F(SeamTest, IdentityByNameAndByHandleCountTogether) {
  plat::FileIdentity id{};
  plat::seam::FailCall(Call::kIdentity, 2, 1117);
  EXPECT_TRUE(plat::IdentityOfName(Path("f").c_str(), &id));
  plat::SetLastError(0);
  EXPECT_FALSE(plat::IdentityOfHandle(file_, &id));
  EXPECT_EQ(plat::LastError(), 1117u);
  plat::seam::Reset();
  // With k 1 and repeat 0 the rule would fail the very first call it counted, so the two successes
  // show that neither the query by name nor the one on other_ reached it.
  plat::seam::FailCall(Call::kIdentity, 1, 6, 0, file_);
  EXPECT_TRUE(plat::IdentityOfName(Path("f").c_str(), &id));
  EXPECT_TRUE(plat::IdentityOfHandle(other_, &id));
  EXPECT_FALSE(plat::IdentityOfHandle(file_, &id));
  EXPECT_EQ(plat::seam::CallCount(Call::kIdentity), 3u);
}

TEST_F(SeamTest, ReallocationCountsAsAnAllocationAndKeepsTheBlock) {
  void* block = plat::Allocate(8);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "1234567", 8);
  // Armed after the first allocation, so the reallocation is the rule's call 1. On failure the old
  // block stays valid and still belongs to the caller, which is why it can be read and reallocated
  // again. The final count of 3 is one allocation plus two reallocations, the failed one included.
  plat::seam::FailCall(Call::kAlloc, 1, 8);
  EXPECT_EQ(plat::Reallocate(block, 1 << 16), nullptr);
  EXPECT_EQ(plat::LastError(), plat::err::kNotEnoughMemory);
  EXPECT_STREQ(static_cast<char*>(block), "1234567");
  void* bigger = plat::Reallocate(block, 1 << 16);
  ASSERT_NE(bigger, nullptr);
  EXPECT_STREQ(static_cast<char*>(bigger), "1234567");
  EXPECT_GE(plat::BlockSize(bigger), size_t{1} << 16);
  plat::Free(bigger);
  EXPECT_EQ(plat::seam::CallCount(Call::kAlloc), 3u);
}

TEST_F(SeamTest, SeveralRulesAndTheFirstArmedGivesTheCode) {
  plat::seam::FailCall(Call::kWrite, 2, 112);
  // This block covers writes 2 and 3, so both rules match write 2 and the one armed first gives
  // 112. Write 3 is matched by this rule alone and gives 5.
  plat::seam::FailCall(Call::kWrite, 2, 5, 2);
  plat::seam::FailCall(Call::kRead, 1, 1117);
  std::string pattern;
  uint32_t code = 0;
  pattern += CallOnce(Call::kWrite, file_, &code) ? '.' : 'F';
  pattern += CallOnce(Call::kWrite, file_, &code) ? '.' : 'F';
  EXPECT_EQ(code, 112u);
  pattern += CallOnce(Call::kWrite, file_, &code) ? '.' : 'F';
  EXPECT_EQ(code, 5u);
  pattern += CallOnce(Call::kRead, file_, &code) ? '.' : 'F';
  EXPECT_EQ(code, 1117u);
  EXPECT_EQ(pattern, ".FFF");
}

TEST_F(SeamTest, ResetDisarmsAndZeroesTheCounts) {
  // Repeat 0 would fail every write from the second on, so the three successes after the reset
  // show that the rule is gone and not merely used up.
  plat::seam::FailCall(Call::kWrite, 2, 112, 0);
  EXPECT_EQ(Pattern(Call::kWrite, file_, 2, 112), ".F");
  plat::seam::Reset();
  for (Call call : kAllCalls) EXPECT_EQ(plat::seam::CallCount(call), 0u);
  EXPECT_EQ(Pattern(Call::kWrite, file_, 3, 0), "...");
}

TEST_F(SeamTest, ArmFromTextAcceptsTheRuleGrammar) {
  const std::string h = std::to_string(other_);
  // Each rule reads kind, an optional @handle, then k, code and an optional repeat, which is 1
  // when left out. So alloc:2:8:0 fails every allocation from the second on with code 8, and
  // read@handle:2:1117 fails just the second read on that handle.
  ASSERT_TRUE(plat::seam::ArmFromText(("write:3:112,read@" + h +
                                       ":2:1117,alloc:2:8:0,open:1:4,set-length:1:19,file-type:1:6,seek@" + h +
                                       ":2:112,identity@" + h + ":1:1117")
                                          .c_str()));
  EXPECT_EQ(Pattern(Call::kWrite, file_, 4, 112), "..F.");
  EXPECT_EQ(Pattern(Call::kRead, file_, 2, 0), "..");
  EXPECT_EQ(Pattern(Call::kRead, other_, 3, 1117), ".F.");
  EXPECT_EQ(Pattern(Call::kAlloc, plat::kInvalidHandle, 4, 8), ".FFF");
  EXPECT_EQ(Pattern(Call::kOpen, plat::kInvalidHandle, 2, 4), "F.");
  EXPECT_EQ(Pattern(Call::kSetLength, file_, 2, 19), "F.");
  // The writes on file_ above made eight seeks of their own, but this rule names other_, so its
  // count still starts here.
  EXPECT_EQ(Pattern(Call::kSeek, other_, 3, 112), ".F.");
  EXPECT_EQ(Pattern(Call::kFileType, file_, 2, 6), "F.");
  EXPECT_EQ(Pattern(Call::kIdentity, file_, 2, 0), "..");
  EXPECT_EQ(Pattern(Call::kIdentity, other_, 2, 1117), "F.");
}

TEST_F(SeamTest, ArmFromTextRefusesMalformedTextAndArmsNothingOfIt) {
  // Among the refusals are missing or extra fields, k of 0, an empty or negative handle, stray
  // commas and a kind in capitals. The number of twenty nines is too large for 64 bits, and
  // 4294967296 is one more than a 32-bit code can hold.
  const char* bad[] = {
      "write",      "write:",      "write:3",        "write:3:",     "write:0:112", "write:x:112",
      "write:3:112:", "write:3:112:1:2", "writes:3:112", "read@:1:2",   "read@-1:1:2", "write:3:112,",
      ",write:3:112", "write:3:112;read:1:2", "write:99999999999999999999:1", "write:1:4294967296",
      "WRITE:1:2",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(plat::seam::ArmFromText(text)) << text;
    // Puts a valid rule in front of the bad text. Had it been armed before the refusal, the first
    // read below would fail and the pattern would be F. instead of two successes.
    EXPECT_FALSE(plat::seam::ArmFromText((std::string("read:1:5,") + text).c_str())) << text;
  }
  EXPECT_FALSE(plat::seam::ArmFromText(nullptr));
  EXPECT_EQ(Pattern(Call::kRead, file_, 2, 0), "..");
  EXPECT_EQ(Pattern(Call::kWrite, file_, 2, 0), "..");
}

}  // namespace
