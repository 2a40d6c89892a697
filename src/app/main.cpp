#include "app/startup.h"
#include "prepare/worker.h"

#include <cstdio>

int main(int argc, char **argv) {
  prepare::runWorkerIfAsked();
  // Progress lines are read by people and by scripts as they happen, not when a buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  runShow(argc, argv);
}
