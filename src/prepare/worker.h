// The worker mode: the program itself, started by the show's worker pool with a socket to it,
// prepares one picture after another and hands back the pixels. It never opens a display.
#pragma once

namespace prepare {

// The environment variable that makes the program a worker: "SOCKET MEMORY SECONDS", the
// descriptor of its socket, the bytes of data it may allocate and the seconds one picture may
// take. An environment variable rather than an argument, so that no folder name can clash.
constexpr const char *workerVariable = "ZELVARONIX_WORKER";

// The exit status of a worker whose allocation failed where no error could be returned.
constexpr int outOfMemoryExit = 86;

// Returns at once when the variable is not set. Otherwise the process is a worker: it serves
// requests until its socket closes and then ends; it ends with status 1 when the variable does
// not name a socket.
void runWorkerIfAsked();

} // namespace prepare
