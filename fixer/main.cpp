/*
 * Starts the platform, then the units, then the dialogue, which never returns.
 */
#include "fixer/fixer.h"
#include "frame/frame.h"
#include "platform/platform.h"
#include "recio/recio.h"

int main(int argc, char** argv) {
  plat::InitProcess(argc, argv);
  frame::StartRun(recio::StartUnits, fixer::FixerMain);
}
