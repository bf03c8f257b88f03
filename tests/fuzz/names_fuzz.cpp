// Name taking, full-path resolution and device lookup on arbitrary names.
#include <cstring>
#include <string>

#include "recio/connection/names.h"
#include "support.h"

namespace {

// Tests the ASCII ranges itself, so the answer does not depend on the locale or on whether char is
// signed.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The device rules: the base before the last dot, 3 or 4 characters, one of
// the twelve names in any letter case; with an extension the names starting
// with E, L or U are no devices.
int DeviceModel(const std::string& name, size_t* cut) {
  // Each row holds the code that LookupDeviceName must return for that name. The names stand in
  // capitals because the loop below raises only the input's letters.
  static const struct {
    const char* name;
    int code;
  } kDevices[] = {{"CON", 1},   {"USER", 1},  {"PRN", -2}, {"COM1", -4}, {"LPT1", -2}, {"LPT2", -2},
                  {"LPT3", -2}, {"LPT4", -2}, {"NUL", -3}, {"AUX", -4},  {"ERR", 2},   {"LINE", -4}};
  // The last dot decides: "CON.TXT" has base 3 and is cut to "CON", but "CON.A.B" has base 5 and
  // is no device.
  size_t dot = name.rfind('.');
  size_t base = dot == std::string::npos ? name.size() : dot;
  // A dot at the very end is no extension: "ERR." still gives code 2 with cut 3, while "ERR.TXT"
  // gives -1 and keeps its length of 7.
  bool extension = dot != std::string::npos && dot + 1 < name.size();
  *cut = name.size();
  if (base != 3 && base != 4) return -1;
  for (const auto& d : kDevices) {
    if (std::strlen(d.name) != base) continue;
    bool same = true;
    for (size_t i = 0; i < base; ++i) same = same && Upper(name[i]) == d.name[i];
    if (!same) continue;
    char first = d.name[0];
    if (extension && (first == 'E' || first == 'L' || first == 'U')) return -1;
    *cut = base;
    return d.code;
  }
  return -1;
}

// The length of the root of a full path: "X:\" or "\\server\share".
size_t RootLength(const std::string& path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\') return 3;
  // Starts past the two leading separators. In "\\srv\share\x" the first part stops at 5 and is
  // stepped over, the second stops at 11, and 11 is returned. The separator after the share is
  // thus left to the first component, while a drive root takes its own along.
  size_t i = 2;
  for (int part = 0; part < 2 && i < path.size(); ++part) {
    while (i < path.size() && path[i] != '\\') ++i;
    if (part == 0 && i < path.size()) ++i;
  }
  return i;
}

// A negative length is a refusal and passes. Otherwise the result must meet each rule below; fail
// ends the process, so a later check may count on the earlier ones.
void CheckFullPath(const char* name, size_t n, const char* what) {
  char out[recio::kFullPathMax + 1];
  int length = recio::ResolveFullPath(name, n, out);
  if (length < 0) return;
  std::string path(out, static_cast<size_t>(length));
  auto fail = [&](const char* why) {
    fuzz::Dump(what, name, n);
    fuzz::Dump("full path", path.data(), path.size());
    fuzz::Fail("full path: %s", why);
  };
  if (length > recio::kFullPathMax) fail("longer than 259 characters");
  if (out[length] != '\0') fail("not NUL ended");
  bool drive = path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\';
  bool network = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
  if (!drive && !network) fail("begins neither with a drive root nor with \\\\");
  // The search starts at 1 to pass over the pair that begins a network path; a third separator
  // there would still be found.
  if (path.find("\\\\", 1) != std::string::npos) fail("two separators in a row after the root");
  if (path.find('/') != std::string::npos) fail("holds a slash");
  if (path.back() == '\\' && !(drive && path.size() == 3)) fail("ends with a separator");
  size_t root = RootLength(path);
  // Each step runs to the next separator, which then leads the following component: "C:\a\b" gives
  // "a", then "\b". That is why the dots are tested both with and without a separator.
  for (size_t i = root; i < path.size();) {
    size_t end = path.find('\\', i + 1);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(i, end - i);
    if (component == "\\." || component == "\\.." || component == "." || component == "..")
      fail("keeps a . or .. component");
    i = end;
  }
  // A full path is its own full path.
  char again[recio::kFullPathMax + 1];
  int againLength = recio::ResolveFullPath(path.data(), path.size(), again);
  if (againLength != length || std::memcmp(again, out, static_cast<size_t>(length)) != 0)
    fail("resolving the full path again changes it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 300) return 0;
  // Exactly the input's size, so that a read past its end is caught.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  char* name = new char[size ? size : 1];
  // An empty input may come with a null pointer, which memcpy must not be given even for no bytes.
  if (size) std::memcpy(name, data, size);

  CheckFullPath(name, size, "name");

  char taken[recio::kNameCapacity + 1];
  size_t n = recio::TakeName(name, size, taken);
  {
    // The order matters: the capacity counts raw bytes, leading blanks included, then the first
    // NUL ends the name, and only then are blanks trimmed from both ends. Blanks inside stay, and
    // a name of blanks alone becomes empty.
    std::string model = bytes.substr(0, std::min<size_t>(size, recio::kNameCapacity));
    model = model.substr(0, model.find('\0'));
    size_t b = model.find_first_not_of(' ');
    model = b == std::string::npos ? "" : model.substr(b, model.find_last_not_of(' ') - b + 1);
    if (std::string(taken, n) != model || taken[n] != '\0') {
      fuzz::Dump("name", name, size);
      fuzz::Fail("TakeName gave %zu characters, the rules give %zu", n, model.size());
    }
  }
  CheckFullPath(taken, n, "taken name");

  // The current drive written out names the same directory as leaving it out.
  if (n > 0 && !(n >= 2 && IsLetter(taken[0]) && taken[1] == ':') && taken[0] != '\\' && taken[0] != '/' &&
      n + 2 <= recio::kNameCapacity) {
    // Only names with neither a drive nor a leading separator get here, and only if two more
    // characters still fit the capacity.
    std::string withDrive = std::string("C:") + std::string(taken, n);
    char a[recio::kFullPathMax + 1], b[recio::kFullPathMax + 1];
    int la = recio::ResolveFullPath(taken, n, a);
    int lb = recio::ResolveFullPath(withDrive.data(), withDrive.size(), b);
    // A refusal must match too; the bytes are compared only when both calls succeeded.
    if (la != lb || (la >= 0 && std::memcmp(a, b, static_cast<size_t>(la)) != 0)) {
      fuzz::Dump("taken name", taken, n);
      fuzz::Fail("with C: the full path differs (%d against %d)", lb, la);
    }
  }

  // The lookup starts from the whole length and may only shorten it; for a name that is no device,
  // both sides must end with n.
  size_t cut = n;
  int code = recio::LookupDeviceName(taken, &cut);
  size_t modelCut = 0;
  int modelCode = DeviceModel(std::string(taken, n), &modelCut);
  if (cut > n) fuzz::Fail("device lookup made the name longer");
  if (code != modelCode || cut != modelCut) {
    fuzz::Dump("taken name", taken, n);
    fuzz::Fail("device lookup gave %d cut to %zu, the rules give %d cut to %zu", code, cut, modelCode,
               modelCut);
  }
  delete[] name;
  return 0;
}
