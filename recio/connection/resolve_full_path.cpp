// ResolveFullPath: a name made into a full path with the per-drive current directories.
#include <cstring>

#include "platform/platform.h"
#include "recio/connection/names.h"

namespace recio {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The path under construction; `root` bytes at its start can never be
// removed by "..".
struct Path {
  char text[2 * (kFullPathMax + 1)];
  size_t length = 0;
  size_t root = 0;

  bool Append(const char* s, size_t n) {
    if (length + n > kFullPathMax + 1) return false;
    std::memcpy(text + length, s, n);
    length += n;
    return true;
  }
  bool EndsWithSeparator() const { return length > 0 && text[length - 1] == '\\'; }
};

// "\\server\share": the root of a network name, copied with backslashes.
bool NetworkRoot(const char* name, size_t n, size_t* i, Path* path) {
  path->Append("\\\\", 2);
  *i = 2;
  for (int part = 0; part < 2; ++part) {
    size_t start = *i;
    while (*i < n && !IsSeparator(name[*i])) ++*i;
    if (*i == start) return false;  // an empty server or share part
    if (!path->Append(name + start, *i - start)) return false;
    if (*i == n) break;
    ++*i;  // the separator after the server or the share
    if (part == 0) {
      if (*i == n) return false;  // "\\server\" : empty share part
      path->Append("\\", 1);
    }
  }
  path->root = path->length;
  return true;
}

// The current directory of a drive: the process's for the current drive, or
// the one the environment records for a named drive (its root when none is
// recorded, which is then recorded).
bool DriveDirectory(char drive, bool named, Path* path) {
  char directory[kFullPathMax + 1];
  uint32_t n;
  if (!named) {
    n = plat::GetCurrentDirectory(directory, sizeof directory);
  } else {
    if (!(plat::GetLogicalDrives() & (1u << (plat::AsciiUpper(drive) - 'A')))) return false;
    char variable[4] = {'=', drive, ':', '\0'};
    n = plat::GetEnvironmentVariable(variable, directory, sizeof directory);
    if (n == 0 || n >= sizeof directory) {
      char root[4] = {drive, ':', '\\', '\0'};
      plat::SetEnvironmentVariable(variable, root);
      std::memcpy(directory, root, 4);
      n = 3;
    }
  }
  if (n == 0 || n > kFullPathMax) return false;
  path->Append(directory, n);
  path->root = n >= 3 && directory[1] == ':' ? 3 : n;
  return true;
}

}  // namespace

int ResolveFullPath(const char* name, size_t n, char* out) {
  Path path;
  size_t i = 0;
  if (n == 0) {
    if (!DriveDirectory('C', false, &path)) return -1;
  } else if (n >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    if (!NetworkRoot(name, n, &i, &path)) return -1;
  } else {
    bool named = n >= 2 && IsLetter(name[0]) && name[1] == ':';
    if (named) i = 2;
    if (i < n && IsSeparator(name[i])) {
      char root[3] = {named ? name[0] : '\0', ':', '\\'};
      if (!named) {
        char directory[kFullPathMax + 1];
        if (plat::GetCurrentDirectory(directory, sizeof directory) == 0) return -1;
        root[0] = plat::AsciiUpper(directory[0]);
      }
      path.Append(root, 3);
      path.root = 3;
      ++i;
    } else if (!DriveDirectory(named ? name[0] : 'C', named, &path)) {
      return -1;
    }
  }

  // The components: "." is dropped, ".." removes the last one, an empty one
  // (two separators in a row) fails; a separator at the very end is allowed.
  while (i < n) {
    size_t start = i;
    while (i < n && !IsSeparator(name[i])) ++i;
    size_t length = i - start;
    const char* component = name + start;
    if (i < n) ++i;
    if (length == 0) return -1;
    if (length == 1 && component[0] == '.') continue;
    if (length == 2 && component[0] == '.' && component[1] == '.') {
      size_t end = path.length;
      if (end > path.root && path.text[end - 1] == '\\') --end;
      if (end <= path.root) return -1;
      while (end > path.root && path.text[end - 1] != '\\') --end;
      path.length = end;
      continue;
    }
    if (!path.EndsWithSeparator() && !path.Append("\\", 1)) return -1;
    if (!path.Append(component, length)) return -1;
  }
  if (path.length > path.root && path.EndsWithSeparator()) --path.length;
  if (path.length > static_cast<size_t>(kFullPathMax)) return -1;
  std::memcpy(out, path.text, path.length);
  out[path.length] = '\0';
  return static_cast<int>(path.length);
}

}  // namespace recio
