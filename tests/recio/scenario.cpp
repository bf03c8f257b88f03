#include "tests/recio/scenario.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "frame/frame.h"
#include "platform/platform.h"
#include "recio/recio.h"

namespace scenario {

namespace {

std::function<void()>* g_body;

void Entry() { (*g_body)(); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

}  // namespace

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Outcome Run(const std::function<void()>& body, const std::map<std::string, std::string>& files,
            const std::string& input) {
  char pattern[] = "/tmp/recio-XXXXXX";
  std::string dir = mkdtemp(pattern);
  for (const auto& [name, bytes] : files) WriteFile(dir + "/" + name, bytes);
  WriteFile(dir + "/.stdin", input);

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    int in = open(".stdin", O_RDONLY);
    int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    // Descriptors inherited from the test runner would shift the handles
    // the files get; the tests name them (3 is the first file opened).
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::function<void()> copy = body;
    g_body = &copy;
    char name[] = "scenario";
    char* argv[] = {name, nullptr};
    plat::InitProcess(1, argv);
    frame::StartRun(recio::StartUnits, Entry);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = Bytes(dir + "/.stdout");
  o.err = Bytes(dir + "/.stderr");
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name[0] == '.') continue;
      o.files[name] = Bytes(dir + "/" + name);
    }
    closedir(d);
  }
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) {
  }
  return o;
}

}  // namespace scenario

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  plat::InitProcess(argc, argv);
  return RUN_ALL_TESTS();
}
