/*
 * Starts a test body in a child process as the program's entry, and holds the test program's main.
 * Entry takes no argument, so Run leaves the body in g_body before the start-up gets Entry.
 */
#include "tests/recio/scenario.h"

#include "frame/frame.h"
#include "platform/platform.h"
#include "recio/recio.h"

namespace scenario {

namespace {

std::function<void()>* g_body;

void Entry() { (*g_body)(); }

}  // namespace

std::vector<plat::Handle> NextFileHandles(size_t n) {
  std::vector<plat::Handle> handles;
  // All n stay open until the last is taken, or the same handle could come back each time.
  for (size_t i = 0; i < n; ++i)
    handles.push_back(plat::OpenFile(".stdin", plat::Access::kRead, plat::Disposition::kOpenExisting));
  for (size_t i = n; i-- > 0;) plat::CloseFile(handles[i]);
  return handles;
}

Outcome Run(const std::function<void()>& body, const std::map<std::string, std::string>& files,
            const std::string& input) {
  return child_run::RunInChild(
      [&body] {
        std::function<void()> copy = body;
        g_body = &copy;
        char name[] = "scenario";
        char* argv[] = {name, nullptr};
        plat::InitProcess(1, argv);
        frame::StartRun(recio::StartUnits, Entry);
      },
      files, input);
}

}  // namespace scenario

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  child_run::PrepareProcess();
  plat::InitProcess(argc, argv);
  return RUN_ALL_TESTS();
}
