// Microbenchmarks of the per-record path: one record of the old file read,
// trimmed and written through the real statements of the record layer, as the
// copy loop does it; and the pieces that each record pays for (the layout text
// built by an internal write, and its compilation at the start of a statement).
//
// The record layer is started by the real start-up (InitProcess, StartRun with
// StartUnits), so the statements run with the unit table, the console units
// and the exit handler exactly as in the program. The files live in a fresh
// temporary directory, which is the working directory during the run and is
// removed before the exit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "fixer/fixer.h"
#include "frame/frame.h"
#include "platform/platform.h"
#include "recio/statements/statement.h"
#include "recio/recio.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kNewUnit = 20;
constexpr int32_t kFirstOldUnit = 30;  // clear of 5, 6 and 20

int g_argc;
char** g_argv;
fs::path g_dir;
int32_t g_nextUnit = kFirstOldUnit;

// A deterministic old file, and the copies of it that later passes read: a
// unit that met the end of its file stays there, and the layer refuses a
// second connection of the same file, so every pass connects a fresh unit to
// a fresh copy.
struct OldFile {
  std::string stem;
  int passes = 0;
  int32_t unit = 0;
};
OldFile g_short{"short"};
OldFile g_long{"long"};

uint64_t g_random = 0x2545F4914F6CDD1Dull;
uint32_t Below(uint32_t n) {
  g_random ^= g_random << 13;
  g_random ^= g_random >> 7;
  g_random ^= g_random << 17;
  return static_cast<uint32_t>((g_random >> 32) % n);
}

// Lines of `minText` to `minText + spread - 1` letters and blanks, a quarter
// of them with trailing blanks, CR LF ends; about `bytes` in all.
void WriteLines(const fs::path& path, uint64_t bytes, uint32_t minText, uint32_t spread) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string line;
  for (uint64_t written = 0; written < bytes; written += line.size()) {
    line.clear();
    uint32_t length = minText + Below(spread);
    for (uint32_t i = 0; i < length; ++i)
      line.push_back(i > 0 && Below(7) == 0 ? ' ' : static_cast<char>('a' + Below(26)));
    if (Below(4) == 0) line.append(1 + Below(8), ' ');
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
}

void ConnectNextPass(OldFile& old) {
  fs::path first = g_dir / (old.stem + "0.txt");
  std::string name = old.stem + std::to_string(old.passes) + ".txt";
  if (old.passes > 0) fs::copy_file(first, g_dir / name, fs::copy_options::overwrite_existing);
  ++old.passes;
  old.unit = g_nextUnit++;
  recio::ConnectUnit(old.unit, name.data(), static_cast<int32_t>(name.size()), recio::OpenStatus::kOld);
}

// The items over the first 100 q + r characters of the record buffer, as the
// copy loop passes them.
int ChunkItems(int32_t q, int32_t r, recio::TransferItem* items) {
  char (*chunks)[fixer::kChunkLength] = fixer::Data().recordChunks;
  if (q == 0) {
    items[0] = recio::Chars(chunks[0], r);
    return 1;
  }
  items[0] = recio::CharRun(chunks[0], fixer::kChunkLength, q);
  if (r == 0) return 1;
  items[1] = recio::Chars(chunks[q], r);
  return 2;
}

// One iteration: one record read under the input layout, its trimmed length
// found, the output layout built for it, and the record written.
void RecordPath(benchmark::State& state, OldFile& old) {
  fixer::FixerData& d = fixer::Data();
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t q = n / fixer::kChunkLength;
  const int32_t r = n - fixer::kChunkLength * q;
  fixer::BuildLayoutText(n, d.inputLayout);
  recio::TransferItem readItems[2];
  const int readCount = ChunkItems(q, r, readItems);
  int64_t bytesOut = 0;

  for (auto _ : state) {
    int32_t taken = n;
    while (recio::ReadStatement(old.unit, recio::LayoutField(d.inputLayout, fixer::kLayoutFieldLength),
                                readItems, readCount, true, &taken) < 0) {
      state.PauseTiming();
      if (g_nextUnit >= kFirstOldUnit + 50) {
        state.SkipWithError("out of unit slots: raise the old file's size");
        state.ResumeTiming();
        return;
      }
      ConnectNextPass(old);
      state.ResumeTiming();
    }
    const int32_t trimmed = fixer::FindTrimmedLength(taken);
    const int32_t q2 = trimmed / fixer::kChunkLength;
    const int32_t r2 = trimmed - fixer::kChunkLength * q2;
    fixer::BuildLayoutText(trimmed, d.outputLayout);
    recio::TransferItem writeItems[2];
    const int writeCount = ChunkItems(q2, r2, writeItems);
    recio::WriteStatement(kNewUnit, recio::LayoutField(d.outputLayout, fixer::kLayoutFieldLength),
                          writeItems, writeCount);
    bytesOut += trimmed + 2;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytesOut);
}

void BM_RecordShort(benchmark::State& state) { RecordPath(state, g_short); }
void BM_RecordLong(benchmark::State& state) { RecordPath(state, g_long); }
// Lines of 50 to 85 characters: N = 80 cuts some; N = 5 cuts all.
BENCHMARK(BM_RecordShort)->ArgName("N")->Arg(80)->Arg(5);
// Lines of 9,900 to 10,399 characters: N = 10000 cuts some, keeps others whole.
BENCHMARK(BM_RecordLong)->ArgName("N")->Arg(10000);

// The internal write that builds a layout text, for the lengths of the five
// rows of its table.
void BM_BuildLayoutText(benchmark::State& state) {
  const int32_t m = static_cast<int32_t>(state.range(0));
  char* field = fixer::Data().outputLayout;
  for (auto _ : state) {
    fixer::BuildLayoutText(m, field);
    benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildLayoutText)->ArgName("M")->Arg(5)->Arg(68)->Arg(500)->Arg(505)->Arg(537);

void BM_CompileLayoutText(benchmark::State& state) {
  static const char kText[] = "(  5a100,a37)       ";
  recio::FullLayoutRoom compiled;
  for (auto _ : state) {
    recio::CompileLayoutText(kText, 20, &compiled.form);
    benchmark::DoNotOptimize(compiled);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CompileLayoutText);

void BM_FindTrimmedLength(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  char* record = &fixer::Data().recordChunks[0][0];
  for (int32_t i = 0; i < n; ++i) record[i] = ' ';
  record[0] = 'x';  // the worst case: all but the first character blank
  for (auto _ : state) benchmark::DoNotOptimize(fixer::FindTrimmedLength(n));
}
BENCHMARK(BM_FindTrimmedLength)->ArgName("N")->Arg(80)->Arg(10000);

void SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/record_path_bench.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  g_dir = pattern;
  fs::current_path(g_dir);
  WriteLines(g_dir / "short0.txt", 32u << 20, 50, 36);
  WriteLines(g_dir / "long0.txt", 64u << 20, 9900, 500);
  static const char kNew[] = "new.txt";
  recio::ConnectUnit(kNewUnit, kNew, sizeof kNew - 1, recio::OpenStatus::kUnknown);
  ConnectNextPass(g_short);
  ConnectNextPass(g_long);
}

void Entry() {
  benchmark::Initialize(&g_argc, g_argv);
  if (benchmark::ReportUnrecognizedArguments(g_argc, g_argv)) frame::ExitRun(2);
  SetUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::cout.flush();
  std::fflush(nullptr);
  // The units stay open until the exit handler closes them; their files may
  // go before that.
  std::error_code ec;
  fs::current_path("/", ec);
  fs::remove_all(g_dir, ec);
  frame::ExitRun(0);
}

}  // namespace

int main(int argc, char** argv) {
  plat::InitProcess(argc, argv);
  g_argc = argc;
  g_argv = argv;
  frame::StartRun(recio::StartUnits, Entry);
}
