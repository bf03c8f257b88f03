// Runs a program on a console window of its own, types keys into it the way a
// user does, and reads the screen back:
//
//   console_driver RESULT SCRIPT TIMEOUT IN OUT ERR PROGRAM [ARG...]
//
// IN, OUT and ERR say what the program's standard input, output and error
// are: "console" (the console's input or screen buffer) or "inherit" (the
// driver's own standard handle, a pipe of whoever started it). OUT may also be "table:PATH" or "table-device:PATH": the
// standard output stays the console, and the file PATH, created, is passed
// as entry 1 of a table of handles in the start-up information, marked open
// (and a device) as a parent's run-time passes its handles. "table-short:"
// and "table-long:" pass a table that is wrong: its count says 3 but it has
// room for one handle only, or 8 bytes more than 3 take; "table-wide:" one
// whose handles are of the other width (8 bytes for a 32-bit driver, 4 for a
// 64-bit one), as a parent of the other width makes it. These mark the file
// as a device, and pass standard input as entry 0. IN may be
// "inherit-nowait": a pipe of the driver in no-wait mode, fed with what the
// driver's standard input gives as it comes, from half a second after the
// start on (so that the program's first read finds it empty); OUT may be "inherit-overlapped":
// a named pipe of the driver whose end the program gets is opened for
// overlapped I/O, and whose bytes go on to the driver's standard output. The program is PROGRAM with the ARGs, quoted so that the
// usual argument splitting gives them back; an ARG "hex-bytes:HEX" is the
// bytes HEX, in the ANSI code page.
//
// SCRIPT holds one step per line:
//   type HEX     waits until the program reads from the console, notes the
//                cursor, then types the bytes (in hexadecimal): LF is Enter,
//                0x1A is Ctrl-Z, 0x03 is Ctrl-C (the key C with Ctrl held,
//                which a console in processed-input mode takes as the
//                interrupt), every other byte the key that gives it
//   utype HEX    the same for the characters of UTF-8 text: the keys give
//                those Unicode characters (WriteConsoleInputW), whatever the
//                console's code page
//   codepage N   before the program starts: the console's input and output
//                code page (SetConsoleCP, SetConsoleOutputCP)
//   break        Ctrl-C typed at once, without waiting for a read
//   size N PATH  waits until the file PATH holds at least N bytes, and a
//                moment longer
//   pipe NAME PATH  serves the named pipe \\.\pipe\NAME to one client: the
//                bytes of PATH, after which the pipe is closed
// A step that waits gives up when the program has ended. After the last step
// the driver waits up to TIMEOUT seconds for the program's end.
//
// RESULT receives:
//   exit CODE | running
//   size WIDTH HEIGHT
//   cursor X Y          one for each read waited for, in order
//   end X Y             the cursor after the program's end
//   line TEXT           the screen's lines from the top, each without the
//                       marker cells at its end, up to the last line written
// Before the program starts every cell of the screen holds the marker '`', so
// that a blank the program wrote stays a blank when read back.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kMarker = '`';
constexpr SHORT kWidth = 160;
constexpr SHORT kHeight = 300;

HANDLE conin = INVALID_HANDLE_VALUE;
HANDLE conout = INVALID_HANDLE_VALUE;
HANDLE child = nullptr;
DWORD deadline = 0;  // GetTickCount() at which every wait gives up

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "console_driver: %s (error %lu)\n", what, GetLastError());
  if (child) TerminateProcess(child, 255);
  std::exit(2);
}

bool ChildEnded() { return WaitForSingleObject(child, 0) == WAIT_OBJECT_0; }
bool TimeIsUp() { return static_cast<LONG>(GetTickCount() - deadline) >= 0; }

HANDLE Inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    Fail("cannot duplicate a standard handle");
  return copy;
}

HANDLE OpenConsole(const char* name, DWORD flags = 0) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(name);
  return h;
}

// Each argument in double quotes; backslashes are doubled only before a quote.
std::string FromHex(const std::string& hex);

// An ARG "hex-bytes:HEX" is the bytes HEX (in hexadecimal), in the ANSI code
// page: what a parent gives that a Unix command line cannot bring through
// Wine's conversion of it.
std::string Argument(const char* arg) {
  static const char kHexBytes[] = "hex-bytes:";
  return std::strncmp(arg, kHexBytes, sizeof kHexBytes - 1) == 0 ? FromHex(arg + sizeof kHexBytes - 1) : arg;
}

std::string QuotedCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += '"';
    size_t backslashes = 0;
    const std::string arg = i ? Argument(argv[i]) : argv[i];
    for (const char* p = arg.c_str(); *p; ++p) {
      if (*p == '\\') {
        ++backslashes;
        continue;
      }
      line.append(*p == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += *p;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

// ---- Keys ---------------------------------------------------------------------

INPUT_RECORD Key(bool down, WORD vk, char c, DWORD state) {
  INPUT_RECORD r = {};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  r.Event.KeyEvent.uChar.AsciiChar = c;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

// A key that gives a Unicode character.
void AddUnicodeKeystroke(std::vector<INPUT_RECORD>* keys, wchar_t c) {
  WORD vk = 0;
  DWORD state = 0;
  if (c == L'\n') {
    vk = VK_RETURN;
    c = L'\r';
  } else if (c >= 1 && c <= 26) {
    vk = static_cast<WORD>('A' + c - 1);
    state = LEFT_CTRL_PRESSED;
  } else if (const SHORT scan = VkKeyScanW(c); scan != -1) {
    vk = LOBYTE(scan);
    if (HIBYTE(scan) & 1) state = SHIFT_PRESSED;
  }
  for (bool down : {true, false}) {
    INPUT_RECORD r = Key(down, vk, 0, state);
    r.Event.KeyEvent.uChar.UnicodeChar = c;
    keys->push_back(r);
  }
}

void AddKeystroke(std::vector<INPUT_RECORD>* keys, unsigned char c) {
  WORD vk;
  DWORD state = 0;
  char ch = static_cast<char>(c);
  if (c == '\n') {
    vk = VK_RETURN;
    ch = '\r';
  } else if (c >= 1 && c <= 26) {
    vk = static_cast<WORD>('A' + c - 1);  // Ctrl and a letter
    state = LEFT_CTRL_PRESSED;
  } else {
    const SHORT scan = VkKeyScanA(ch);
    vk = scan == -1 ? 0 : LOBYTE(scan);
    if (scan != -1 && (HIBYTE(scan) & 1)) state = SHIFT_PRESSED;
  }
  keys->push_back(Key(true, vk, ch, state));
  keys->push_back(Key(false, vk, ch, state));
}

DWORD PendingEvents() {
  DWORD n = 0;
  if (!GetNumberOfConsoleInputEvents(conin, &n)) Fail("GetNumberOfConsoleInputEvents");
  return n;
}

void Send(const std::vector<INPUT_RECORD>& keys) {
  DWORD done = 0;
  if (!keys.empty() && !WriteConsoleInputA(conin, keys.data(), static_cast<DWORD>(keys.size()), &done))
    Fail("WriteConsoleInputA");
}

void SendUnicode(const std::vector<INPUT_RECORD>& keys) {
  DWORD done = 0;
  if (!keys.empty() && !WriteConsoleInputW(conin, keys.data(), static_cast<DWORD>(keys.size()), &done))
    Fail("WriteConsoleInputW");
}

// Until the console's input events are all taken; false when the program
// ended (or time ran out) first.
bool WaitUntilTaken() {
  while (PendingEvents() > 0) {
    if (ChildEnded() || TimeIsUp()) return false;
    Sleep(2);
  }
  return true;
}

// A key that gives no character, pressed and let go: a console read takes and
// drops it. Once it is gone, and a second one after it (the first may have
// gone with input that the console dropped as the program started), the
// program is waiting in a read: it cannot have ended then.
bool WaitForRead() {
  for (int probe = 0; probe < 2; ++probe) {
    Send({Key(true, VK_SHIFT, 0, SHIFT_PRESSED), Key(false, VK_SHIFT, 0, 0)});
    if (!WaitUntilTaken()) return false;
  }
  return !ChildEnded();
}

COORD Cursor() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(conout, &info)) Fail("GetConsoleScreenBufferInfo");
  return info.dwCursorPosition;
}

// Types the bytes, or the characters of the UTF-8 text; returns false when
// the program ended before a read.
bool Type(const std::string& bytes, bool unicode, std::string* result) {
  if (!WaitForRead()) return false;
  const COORD at = Cursor();
  *result += "cursor " + std::to_string(at.X) + " " + std::to_string(at.Y) + "\n";
  std::vector<INPUT_RECORD> keys;
  if (unicode) {
    std::wstring text(bytes.size() + 1, L'\0');
    text.resize(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                    static_cast<int>(text.size())));
    for (wchar_t c : text) AddUnicodeKeystroke(&keys, c);
    SendUnicode(keys);
  } else {
    for (unsigned char c : bytes) AddKeystroke(&keys, c);
    Send(keys);
  }
  WaitUntilTaken();
  return true;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return bytes;
}

void WaitForSize(unsigned long long size, const std::string& path) {
  while (!ChildEnded() && !TimeIsUp()) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
        ((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) >= size) {
      Sleep(100);  // a program that wrongly writes on has the time to show it
      return;
    }
    Sleep(5);
  }
}

// ---- A named pipe that is fed and closed ---------------------------------------

struct PipeFeed {
  HANDLE pipe;
  std::string bytes;
};

DWORD WINAPI FeedPipe(void* arg) {
  PipeFeed* feed = static_cast<PipeFeed*>(arg);
  if (ConnectNamedPipe(feed->pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
    DWORD done = 0;
    WriteFile(feed->pipe, feed->bytes.data(), static_cast<DWORD>(feed->bytes.size()), &done, nullptr);
    FlushFileBuffers(feed->pipe);
  }
  CloseHandle(feed->pipe);
  return 0;
}

void ServePipe(const std::string& name, const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot open the pipe's contents");
  PipeFeed* feed = new PipeFeed{nullptr, {}};
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0) feed->bytes.append(buf, got);
  CloseHandle(file);
  const std::string full = "\\\\.\\pipe\\" + name;
  feed->pipe = CreateNamedPipeA(full.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                static_cast<DWORD>(feed->bytes.size()) + 1, 0, 0, nullptr);
  if (feed->pipe == INVALID_HANDLE_VALUE) Fail("CreateNamedPipeA");
  HANDLE thread = CreateThread(nullptr, 0, FeedPipe, feed, 0, nullptr);
  if (!thread) Fail("CreateThread");
  CloseHandle(thread);
}

// ---- Standard handles of unusual kinds ------------------------------------------

struct Relay {
  HANDLE from;
  HANDLE to;
  bool waitForClient;
  DWORD delay;  // milliseconds before the first byte is passed on
};

// Copies until `from` ends, then closes `to`.
DWORD WINAPI RelayBytes(void* arg) {
  Relay* relay = static_cast<Relay*>(arg);
  if (relay->waitForClient) ConnectNamedPipe(relay->from, nullptr);
  Sleep(relay->delay);
  char buf[4096];
  DWORD got = 0, done = 0;
  while (ReadFile(relay->from, buf, sizeof buf, &got, nullptr) && got > 0)
    if (!WriteFile(relay->to, buf, got, &done, nullptr)) break;
  CloseHandle(relay->to);
  return 0;
}

HANDLE StartRelay(HANDLE from, HANDLE to, bool waitForClient, DWORD delay) {
  HANDLE thread = CreateThread(nullptr, 0, RelayBytes, new Relay{from, to, waitForClient, delay}, 0, nullptr);
  if (!thread) Fail("CreateThread");
  return thread;
}

// The read end of a pipe in no-wait mode, fed from `source`.
HANDLE NoWaitPipe(HANDLE source) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) Fail("CreatePipe");
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(readEnd, &mode, nullptr, nullptr)) Fail("SetNamedPipeHandleState");
  CloseHandle(StartRelay(source, writeEnd, false, 500));
  return readEnd;
}

// The client end, opened for overlapped I/O, of a pipe whose bytes go to
// `sink`; *relay receives the thread that passes them on.
HANDLE OverlappedPipe(HANDLE sink, HANDLE* relay) {
  const std::string name = "\\\\.\\pipe\\console-driver-out-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
  if (server == INVALID_HANDLE_VALUE) Fail("CreateNamedPipeA");
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE client = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (client == INVALID_HANDLE_VALUE) Fail("the overlapped client end");
  *relay = StartRelay(server, sink, true, 0);
  return client;
}

// ---- The screen -----------------------------------------------------------------

std::string Screen() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(conout, &info)) Fail("GetConsoleScreenBufferInfo");
  std::vector<std::string> lines;
  std::vector<char> row(info.dwSize.X);
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    DWORD got = 0;
    if (!ReadConsoleOutputCharacterA(conout, row.data(), info.dwSize.X, {0, y}, &got))
      Fail("ReadConsoleOutputCharacterA");
    std::string line(row.data(), got);
    line.erase(line.find_last_not_of(kMarker) + 1);
    lines.push_back(line);
  }
  size_t used = info.dwCursorPosition.Y + 1;
  for (size_t y = used; y < lines.size(); ++y)
    if (!lines[y].empty()) used = y + 1;
  std::string text = "size " + std::to_string(info.dwSize.X) + " " + std::to_string(info.dwSize.Y) + "\n";
  text += "end " + std::to_string(info.dwCursorPosition.X) + " " + std::to_string(info.dwCursorPosition.Y) + "\n";
  for (size_t y = 0; y < used; ++y) text += "line " + lines[y] + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: console_driver RESULT SCRIPT TIMEOUT IN OUT ERR PROGRAM [ARG...]\n");
    return 2;
  }
  const char* resultPath = argv[1];
  const char* scriptPath = argv[2];
  const DWORD timeout = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)) * 1000;
  const bool inConsole = std::strcmp(argv[4], "console") == 0;
  const bool outConsole = std::strcmp(argv[5], "console") == 0;
  const bool errConsole = std::strcmp(argv[6], "console") == 0;
  deadline = GetTickCount() + timeout;

  // The handles of whoever started the driver, before the console replaces
  // them. The console's own process, which AllocConsole starts, inherits
  // none of them; only the program gets copies.
  const HANDLE original[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                              GetStdHandle(STD_ERROR_HANDLE)};
  for (HANDLE h : original) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

  FreeConsole();
  if (!AllocConsole()) Fail("AllocConsole");
  const HANDLE in = Inheritable(original[0]);
  const HANDLE out = Inheritable(original[1]);
  const HANDLE err = Inheritable(original[2]);
  conin = OpenConsole("CONIN$");
  conout = OpenConsole("CONOUT$");
  if (!SetConsoleScreenBufferSize(conout, {kWidth, kHeight})) Fail("SetConsoleScreenBufferSize");
  DWORD filled = 0;
  if (!FillConsoleOutputCharacterA(conout, kMarker, kWidth * kHeight, {0, 0}, &filled))
    Fail("FillConsoleOutputCharacterA");
  if (!SetConsoleCursorPosition(conout, {0, 0})) Fail("SetConsoleCursorPosition");
  FlushConsoleInputBuffer(conin);

  std::vector<std::string> steps;
  if (FILE* f = std::fopen(scriptPath, "rb")) {
    char line[65536];
    while (std::fgets(line, sizeof line, f)) {
      std::string s = line;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      if (!s.empty()) steps.push_back(s);
    }
    std::fclose(f);
  } else {
    Fail("cannot read the script");
  }
  // Pipes are served and code pages set before the program starts.
  bool overlappedInput = false;
  for (const std::string& s : steps) {
    if (s == "overlapped-input") overlappedInput = true;
    if (s.compare(0, 9, "codepage ") == 0) {
      const UINT cp = static_cast<UINT>(std::strtoul(s.c_str() + 9, nullptr, 10));
      if (!SetConsoleCP(cp) || !SetConsoleOutputCP(cp)) Fail("SetConsoleCP");
    }
    if (s.compare(0, 5, "pipe ") == 0) {
      const size_t space = s.find(' ', 5);
      ServePipe(s.substr(5, space - 5), s.substr(space + 1));
    }
  }

  std::string command = QuotedCommandLine(argc - 7, argv + 7);
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  const bool inNoWait = std::strcmp(argv[4], "inherit-nowait") == 0;
  const bool outOverlapped = std::strcmp(argv[5], "inherit-overlapped") == 0;
  HANDLE outRelay = nullptr;
  start.hStdInput = inConsole ? (overlappedInput ? OpenConsole("CONIN$", FILE_FLAG_OVERLAPPED) : conin)
                    : inNoWait  ? NoWaitPipe(in)
                                : in;
  start.hStdOutput = outConsole ? conout : outOverlapped ? OverlappedPipe(out, &outRelay) : out;
  start.hStdError = errConsole ? conout : err;
  // The table: a count, a mark for each entry, the handles (unaligned).
  std::vector<BYTE> table;
  const std::string outMode = argv[5];
  if (outMode.compare(0, 5, "table") == 0) {
    const std::string shape = outMode.substr(0, outMode.find(':'));
    const bool wrong = shape == "table-short" || shape == "table-long" || shape == "table-wide";  // or unusual
    const bool device = shape == "table-device" || wrong;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const std::string path = outMode.substr(outMode.find(':') + 1);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot create the file of the handle table");
    const uint32_t count = 3;
    // These tables pass standard input too, as a parent's run-time does, so
    // that a handle read from the wrong bytes is not the invalid value.
    const BYTE marks[3] = {static_cast<BYTE>(wrong ? 0x41 : 0), static_cast<BYTE>(device ? 0x41 : 0x01), 0};
    const HANDLE handles[3] = {wrong ? start.hStdInput : INVALID_HANDLE_VALUE, file, INVALID_HANDLE_VALUE};
    const size_t width = shape == "table-wide" ? 12 - sizeof(HANDLE) : sizeof(HANDLE);
    table.assign(sizeof count + sizeof marks + 3 * width, 0xFF);
    std::memcpy(table.data(), &count, sizeof count);
    std::memcpy(table.data() + sizeof count, marks, sizeof marks);
    for (int i = 0; i < 3; ++i) {
      // The other width: the handle's value, widened or cut (little-endian).
      const uintptr_t value = reinterpret_cast<uintptr_t>(handles[i]);
      const uint64_t wide = handles[i] == INVALID_HANDLE_VALUE ? ~uint64_t{0} : value;
      std::memcpy(table.data() + sizeof count + sizeof marks + i * width, &wide, width);
    }
    if (shape == "table-short") table.resize(sizeof count + sizeof marks + width);
    if (shape == "table-long") table.resize(table.size() + 8, 0);
    start.hStdOutput = conout;
    start.cbReserved2 = static_cast<WORD>(table.size());
    start.lpReserved2 = table.data();
  }
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))
    Fail("CreateProcessA");
  child = process.hProcess;
  CloseHandle(process.hThread);
  // The program holds its ends of the driver's pipes now: the relays see
  // their end when it ends.
  if (inNoWait) CloseHandle(start.hStdInput);
  if (outOverlapped) CloseHandle(start.hStdOutput);
  // The program takes the Ctrl-C events the driver sends; the driver does not.
  SetConsoleCtrlHandler(nullptr, TRUE);

  std::string result;
  for (const std::string& s : steps) {
    if (s.compare(0, 5, "type ") == 0 || s.compare(0, 6, "utype ") == 0) {
      const bool unicode = s[0] == 'u';
      if (!Type(FromHex(s.substr(unicode ? 6 : 5)), unicode, &result)) break;
    } else if (s == "break") {
      std::vector<INPUT_RECORD> keys;
      AddKeystroke(&keys, 0x03);
      Send(keys);
    } else if (s.compare(0, 5, "size ") == 0) {
      const size_t space = s.find(' ', 5);
      WaitForSize(std::strtoull(s.substr(5, space - 5).c_str(), nullptr, 10), s.substr(space + 1));
    }
  }

  const DWORD left = TimeIsUp() ? 0 : deadline - GetTickCount();
  std::string head;
  if (WaitForSingleObject(child, left) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(child, &code);
    head = "exit " + std::to_string(code) + "\n";
  } else {
    TerminateProcess(child, 255);
    WaitForSingleObject(child, 5000);
    head = "running\n";
  }
  if (outRelay) WaitForSingleObject(outRelay, 5000);
  result = head + result + Screen();

  FILE* f = std::fopen(resultPath, "wb");
  if (!f) Fail("cannot write the result");
  std::fwrite(result.data(), 1, result.size(), f);
  std::fclose(f);
  return 0;
}
