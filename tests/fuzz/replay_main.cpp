// Runs a fuzz target without the fuzzer, in the ordinary test build:
//
//   fuzz_replay_<target> [--mutate COUNT --findings DIR] PATH...
//
// Each PATH is a file, or a directory whose files are all run. With --mutate
// it then runs COUNT more inputs, each made from one of those files by a few
// random edits (bytes changed, put in, taken out, pieces repeated or taken
// from another file) with a fixed seed, so that every run tries the same
// inputs. An input that ends the run (a finding aborts, or a crash) is
// written to DIR first, named by its number, to be added to the corpus.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Run(const Bytes& bytes) { LLVMFuzzerTestOneInput(bytes.data(), bytes.size()); }

// A generator of its own, so that the inputs do not depend on the library's.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }
};

// The bytes that the targets give a meaning to: line ends, the end-of-file
// mark, blanks, digits and the layout texts' letters and punctuation.
constexpr uint8_t kTelling[] = {0x00, 0xFF, 0x7F, 0x80, '\r', '\n', 0x1A, ' ', '0', '1', '9',
                                'A',  'I',  'X',  '(',  ')',  ',',  '\'', '-', '+', '/', ':'};

// One random edit of `b`, which stays at most `maxLength` long.
void Edit(Bytes& b, const std::vector<Bytes>& inputs, size_t maxLength, Random& r) {
  switch (r.Below(b.empty() ? 2 : 8)) {
    case 0:  // a byte put in, random or telling
      if (b.size() < maxLength)
        b.insert(b.begin() + static_cast<long>(r.Below(b.size() + 1)),
                 r.Below(2) ? static_cast<uint8_t>(r.Next()) : kTelling[r.Below(sizeof kTelling)]);
      break;
    case 1: {  // a piece of another input put in
      const Bytes& other = inputs[r.Below(inputs.size())];
      if (other.empty()) break;
      const size_t from = r.Below(other.size());
      const size_t n = std::min({1 + r.Below(other.size() - from), maxLength - std::min(maxLength, b.size())});
      b.insert(b.begin() + static_cast<long>(r.Below(b.size() + 1)), other.begin() + static_cast<long>(from),
               other.begin() + static_cast<long>(from + n));
      break;
    }
    case 2:  // a bit flipped
      b[r.Below(b.size())] ^= static_cast<uint8_t>(1u << r.Below(8));
      break;
    case 3:  // a byte replaced by a telling one
      b[r.Below(b.size())] = kTelling[r.Below(sizeof kTelling)];
      break;
    case 4:  // a byte one more or one less
      b[r.Below(b.size())] += r.Below(2) ? 1 : 0xFF;
      break;
    case 5: {  // a piece taken out
      const size_t at = r.Below(b.size());
      const size_t n = 1 + r.Below(std::min<size_t>(b.size() - at, 16));
      b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
      break;
    }
    case 6: {  // a piece repeated where it is
      const size_t at = r.Below(b.size());
      const size_t n = std::min(1 + r.Below(std::min<size_t>(b.size() - at, 64)), maxLength - std::min(maxLength, b.size()));
      const Bytes piece(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
      b.insert(b.begin() + static_cast<long>(at), piece.begin(), piece.end());
      break;
    }
    case 7: {  // a piece overwritten by the same bytes of another input
      const Bytes& other = inputs[r.Below(inputs.size())];
      const size_t at = r.Below(b.size());
      const size_t n = std::min({b.size() - at, other.size(), 1 + r.Below(32)});
      if (n) std::memcpy(&b[at], other.data() + r.Below(other.size() - n + 1), n);
      break;
    }
  }
}

// Where the input being run goes when it ends the process; set up before
// the runs, so that the handler only opens, writes and closes.
char g_findingPath[4096];
const Bytes* g_running = nullptr;

extern "C" void SaveRunningInput(int signal) {
  if (g_running) {
    const int fd = open(g_findingPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ssize_t ignored = write(fd, g_running->data(), g_running->size());
      (void)ignored;
      close(fd);
    }
    const char note[] = "\nthe input that ended the run is in ";
    ssize_t ignored = write(2, note, sizeof note - 1);
    ignored = write(2, g_findingPath, std::strlen(g_findingPath));
    ignored = write(2, " (put it in the target's corpus once its fault is mended)\n", 58);
    (void)ignored;
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long mutations = 0;
  std::string findings;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutate" && i + 1 < argc) {
      mutations = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--findings" && i + 1 < argc) {
      findings = argv[++i];
    } else if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> found;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) found.push_back(entry.path());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(arg);
    }
  }
  std::vector<Bytes> inputs;
  for (const auto& file : files) {
    inputs.push_back(ReadFile(file));
    std::fprintf(stderr, "replay %s (%zu bytes)\n", file.c_str(), inputs.back().size());
    Run(inputs.back());
  }
  std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
  if (inputs.empty()) return 1;
  if (mutations <= 0) return 0;

  if (findings.empty()) findings = ".";
  std::filesystem::create_directories(findings);
  for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(s, SaveRunningInput);
  size_t longest = 0;
  for (const Bytes& b : inputs) longest = std::max(longest, b.size());
  const size_t maxLength = std::max<size_t>(2 * longest, 64);
  Random random{0x5EED};
  Bytes input;
  for (long i = 0; i < mutations; ++i) {
    input = inputs[random.Below(inputs.size())];
    for (size_t edits = 1 + random.Below(4); edits > 0; --edits) Edit(input, inputs, maxLength, random);
    std::snprintf(g_findingPath, sizeof g_findingPath, "%s/mutation-%ld", findings.c_str(), i);
    g_running = &input;
    Run(input);
    g_running = nullptr;
  }
  std::fprintf(stderr, "ran %ld inputs made from them\n", mutations);
  return 0;
}
