// Fault injection and call trace, linked into test binaries only.
//
// A rule counts the calls of its kind (on its handle, when it names one) from
// the moment it is armed, and fails the k-th to the (k + repeat - 1)-th of
// them. When several rules fire on one call, the one armed first gives the
// code. Nothing here allocates: the rules live in a fixed table and a trace
// line is formatted on the stack and appended with one system write, so tracing
// never disturbs the allocation count.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fault_seam.h"
#include "platform/os_calls.h"

namespace plat::seam {

namespace {

constexpr int kKinds = 8;
constexpr int kMaxRules = 32;

struct Rule {
  Call call;
  Handle handle;    // -1: calls on any handle
  uint64_t k;       // the first failing call, counted from 1
  uint32_t code;    // the Win32 code the call fails with
  uint32_t repeat;  // calls failing from the k-th on; 0: all of them
  uint64_t seen;    // matching calls since the rule was armed
};

struct Rename {
  uint64_t k = 0;  // 0: none armed
  char from[256];
  char to[256];
};

struct Seam {
  Rule rules[kMaxRules];
  int ruleCount = 0;
  Rename rename;
  uint64_t calls[kKinds] = {};
  Handle trace = kInvalidHandle;
};

Seam& State() {
  static Seam seam;
  return seam;
}

bool HasHandle(Call call) { return call != Call::kOpen && call != Call::kAlloc; }

bool Add(const Rule& rule) {
  Seam& s = State();
  if (s.ruleCount == kMaxRules) return false;
  s.rules[s.ruleCount++] = rule;
  return true;
}

// ---- Rule text: rule ("," rule)*, rule = kind ["@" handle] ":" k ":" code [":" repeat]

struct KindName {
  const char* name;
  Call call;
};
constexpr KindName kKindNames[] = {
    {"open", Call::kOpen},
    {"read", Call::kRead},
    {"write", Call::kWrite},
    {"set-length", Call::kSetLength},
    {"alloc", Call::kAlloc},
    {"file-type", Call::kFileType},
    {"seek", Call::kSeek},
    {"identity", Call::kIdentity},
};

// Parses a decimal number of at most `max` at p; returns the position after
// it, or nullptr when there is no digit or the number is too big.
const char* ParseNumber(const char* p, uint64_t max, uint64_t* value) {
  if (*p < '0' || *p > '9') return nullptr;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (v > (max - digit) / 10) return nullptr;
    v = v * 10 + digit;
  }
  *value = v;
  return p;
}

const char* ParseKind(const char* p, Call* call) {
  for (const KindName& kind : kKindNames) {
    size_t n = std::strlen(kind.name);
    if (std::strncmp(p, kind.name, n) == 0 && (p[n] == ':' || p[n] == '@')) {
      *call = kind.call;
      return p + n;
    }
  }
  return nullptr;
}

const char* ParseRule(const char* p, Rule* rule) {
  uint64_t v = 0;
  *rule = Rule{Call::kOpen, -1, 0, 0, 1, 0};
  if (!(p = ParseKind(p, &rule->call))) return nullptr;
  if (*p == '@') {
    if (!(p = ParseNumber(p + 1, INT32_MAX, &v))) return nullptr;
    rule->handle = static_cast<Handle>(v);
  }
  if (*p != ':' || !(p = ParseNumber(p + 1, UINT64_MAX, &rule->k)) || rule->k == 0) return nullptr;
  if (*p != ':' || !(p = ParseNumber(p + 1, UINT32_MAX, &v))) return nullptr;
  rule->code = static_cast<uint32_t>(v);
  if (*p == ':') {
    if (!(p = ParseNumber(p + 1, UINT32_MAX, &v))) return nullptr;
    rule->repeat = static_cast<uint32_t>(v);
  }
  return p;
}

// ---- Trace line ------------------------------------------------------------------

char* PutNumber(char* at, int64_t value) {
  char digits[24];
  int n = 0;
  uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0) *at++ = '-';
  while (n) *at++ = digits[--n];
  return at;
}

// The number of a handle in rules and trace lines: the standard handles are
// 0, 1 and 2 on every backend (their descriptors on POSIX), so that a test
// can name them without knowing the system's values; a file's handle is its
// value.
int64_t SeamNumber(Handle h) {
  if (h != kInvalidHandle) {
    if (h == GetStdHandle(StdHandle::kInput)) return 0;
    if (h == GetStdHandle(StdHandle::kOutput)) return 1;
    if (h == GetStdHandle(StdHandle::kError)) return 2;
  }
  return h;
}

}  // namespace

void FailCall(Call call, uint64_t k, uint32_t code, uint32_t repeat, Handle handle) {
  Add(Rule{call, HasHandle(call) ? handle : -1, k ? k : 1, code, repeat, 0});
}

bool RenameBeforeOpen(uint64_t k, const char* from, const char* to) {
  Rename& r = State().rename;
  if (k == 0 || std::strlen(from) >= sizeof r.from || std::strlen(to) >= sizeof r.to) return false;
  std::strcpy(r.from, from);
  std::strcpy(r.to, to);
  r.k = State().calls[static_cast<int>(Call::kOpen)] + k;
  return true;
}

void Reset() {
  Seam& s = State();
  s.ruleCount = 0;
  s.rename.k = 0;
  for (uint64_t& count : s.calls) count = 0;
}

uint64_t CallCount(Call call) { return State().calls[static_cast<int>(call)]; }

bool ArmFromText(const char* text) {
  if (!text) return false;
  Rule parsed[kMaxRules];
  int n = 0;
  for (const char* p = text; *p;) {
    if (n == kMaxRules) return false;
    if (!(p = ParseRule(p, &parsed[n]))) return false;
    if (!HasHandle(parsed[n].call)) parsed[n].handle = -1;
    ++n;
    if (*p == ',') {
      if (!*++p) return false;
    } else if (*p) {
      return false;
    }
  }
  if (State().ruleCount + n > kMaxRules) return false;
  for (int i = 0; i < n; ++i) Add(parsed[i]);
  return true;
}

bool ShouldFail(Call call, Handle handle, uint32_t* code) {
  Seam& s = State();
  ++s.calls[static_cast<int>(call)];
  if (call == Call::kOpen && s.rename.k == s.calls[static_cast<int>(call)]) {
    s.rename.k = 0;
    std::rename(s.rename.from, s.rename.to);
  }
  bool fail = false;
  for (int i = 0; i < s.ruleCount; ++i) {
    Rule& rule = s.rules[i];
    if (rule.call != call || (rule.handle != -1 && rule.handle != SeamNumber(handle))) continue;
    ++rule.seen;
    bool fires = rule.seen >= rule.k && (rule.repeat == 0 || rule.seen - rule.k < rule.repeat);
    if (fires && !fail) {
      fail = true;
      *code = rule.code;
    }
  }
  return fail;
}

void Trace(const char* what, Handle handle, uint32_t asked, int64_t result) {
  Seam& s = State();
  if (s.trace == kInvalidHandle) return;
  char line[96];
  size_t n = std::strlen(what);
  if (n > 16) n = 16;
  std::memcpy(line, what, n);
  char* at = line + n;
  *at++ = ' ';
  at = PutNumber(at, SeamNumber(handle));
  *at++ = ' ';
  at = PutNumber(at, asked);
  *at++ = ' ';
  at = PutNumber(at, result);
  *at++ = '\n';
  uint32_t written = 0;
  os::Write(s.trace, line, static_cast<uint32_t>(at - line), &written);
}

}  // namespace plat::seam

namespace plat::detail {

namespace {

// Says on standard error that the variable `name` was malformed and ignored.
void ReportIgnored(const char* name) {
  char line[96];
  const int n = std::snprintf(line, sizeof line, "fault seam: %s is malformed and was ignored\n", name);
  uint32_t written = 0;
  os::Write(GetStdHandle(StdHandle::kError), line, static_cast<uint32_t>(n), &written);
}

}  // namespace

void StartSeamFromEnvironment() {
  if (const char* faults = std::getenv("FIXER_FAULTS"); faults && *faults && !seam::ArmFromText(faults))
    ReportIgnored("FIXER_FAULTS");
  if (const char* rename = std::getenv("FIXER_RENAME"); rename && *rename) {
    // "k:from:to"; the names hold no ':'.
    char text[520];
    uint64_t k = 0;
    const char* p = seam::ParseNumber(rename, UINT64_MAX, &k);
    const char* colon = p && *p == ':' ? std::strchr(p + 1, ':') : nullptr;
    bool ok = colon && std::strlen(p + 1) < sizeof text;
    if (ok) {
      std::strcpy(text, p + 1);
      text[colon - (p + 1)] = '\0';
      ok = seam::RenameBeforeOpen(k, text, text + (colon - (p + 1)) + 1);
    }
    if (!ok) ReportIgnored("FIXER_RENAME");
  }
  if (const char* trace = std::getenv("FIXER_TRACE"); trace && *trace) {
    Handle h = OpenTraceFile(trace);
    if (h == kInvalidHandle) return;
    Handle& current = seam::State().trace;
    if (current != kInvalidHandle) CloseFile(current);
    current = h;
  }
}

}  // namespace plat::detail
