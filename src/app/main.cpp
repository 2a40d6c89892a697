#include "app/data_files.h"
#include "app/startup.h"
#include "app/usage.h"
#include "prepare/worker.h"
// After usage.h, whose InfoOption::version would shadow the show's version.
#include "app/show.h"

#include <cstdio>

int main(int argc, char **argv) {
  prepare::runWorkerIfAsked();
  switch (findInfoOption(argc, argv)) {
  case InfoOption::help:
    printUsage(stdout);
    return 0;
  case InfoOption::version:
    printVersion(stdout);
    return 0;
  case InfoOption::none:
    break;
  }
#ifdef ZV_DATA_FOLDER
  setDataFolder(ZV_DATA_FOLDER);
#endif
  // Progress lines are read by people and by scripts as they happen, not when a buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ShowState state;
  ShowLog log;
  Show show(state, log);
  bool begun = false;
  int status = runShow(show, argc, argv, &begun);
  if (begun)
    finishShow(show);
  return status;
}
