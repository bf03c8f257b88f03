#include "tests/support/scratch_cleanup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace scratch {

namespace {

// The scratch directories that this process made and has not removed yet, so
// that a run ended by Ctrl-C (or a hang-up, or kill) takes them along instead
// of leaving them in /tmp. Fixed room: the signal handler allocates nothing.
constexpr int kLiveRoom = 64;
constexpr size_t kPathRoom = 128;
struct Live {
  std::atomic<pid_t> owner{0};  // 0: free; a forked child's copy is not its own
  char path[kPathRoom];
};
Live g_live[kLiveRoom];
std::mutex g_live_lock;

// Removes the live directories in a child of its own (fork and exec are
// what a signal handler may use; rm -rf and umount do the walking), then
// ends the process by the signal's default action.
void RemoveLiveAndDie(int signal_number) {
  const pid_t self = getpid();
  char* argv[kLiveRoom + 4];
  int argc = 0;
  argv[argc++] = const_cast<char*>("sh");
  argv[argc++] = const_cast<char*>("-c");
  argv[argc++] = const_cast<char*>(
      "for d; do"
      "  awk -v d=\"$d/\" 'index($2, d) == 1 { print $2 }' /proc/self/mounts |"
      "    while read -r m; do umount -l \"$m\"; done;"
      "  chmod -R u+rwx \"$d\"; rm -rf \"$d\";"
      " done 2>/dev/null");
  argv[argc++] = const_cast<char*>("sh");
  const int first = argc;
  for (Live& live : g_live)
    if (live.owner.load() == self) argv[argc++] = live.path;
  argv[argc] = nullptr;
  if (argc > first) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    const pid_t child = _Fork();
#else
    const pid_t child = fork();
#endif
    if (child == 0) {
      execv("/bin/sh", argv);
      _exit(127);
    }
    if (child > 0)
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
  raise(signal_number);  // the default action again (SA_RESETHAND), not held back (SA_NODEFER)
}

// Once per process: the signals that end a run from outside, unless the run
// was started with one of them ignored or handled already.
void CatchEndingSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction now{};
      if (sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
      struct sigaction catcher{};
      catcher.sa_handler = RemoveLiveAndDie;
      sigemptyset(&catcher.sa_mask);
      catcher.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigaction(signal_number, &catcher, nullptr);
    }
  });
}

}  // namespace

void RemoveOnSignal(const std::string& dir) {
  CatchEndingSignals();
  if (dir.size() >= kPathRoom) return;
  std::lock_guard<std::mutex> hold(g_live_lock);
  for (Live& live : g_live)
    if (live.owner.load() == 0) {
      memcpy(live.path, dir.c_str(), dir.size() + 1);
      live.owner.store(getpid());
      return;
    }
}

void Removed(const std::string& dir) {
  std::lock_guard<std::mutex> hold(g_live_lock);
  for (Live& live : g_live)
    if (live.owner.load() == getpid() && dir == live.path) live.owner.store(0);
}

}  // namespace scratch
