// Worker threads: the one place a thread of the program starts, with every
// asynchronous signal blocked (the handlers run on the main thread only) and
// a stack of a known, small size, so that a low address-space or process
// limit refuses a thread instead of ending the program; and the test seam
// that refuses them.
#include <pthread.h>

#include <csignal>

#include "platform/dos.h"
#include "platform/terminal/signals.h"

namespace shell {

namespace {

// A worker reads and counts into buffers it is handed; its own frames take a
// few KiB (ASan's redzones included). The default would be the stack limit,
// 8 MiB each, which under `ulimit -v` costs threads for nothing.
constexpr size_t kWorkerStack = size_t{256} << 10;

}  // namespace

bool StartWorkerThread(pthread_t& thread, void* (*body)(void*), void* argument) {
  if (DosTestSeams.threadStartsAllowed == 0) return false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, kWorkerStack);
  sigset_t all;
  sigset_t callers;
  sigfillset(&all);
  // A fault on a worker still reaches its handler, which gives the terminal
  // back: blocked, it would kill the program with the terminal left raw.
  for (int signalNumber : kFaultSignals) sigdelset(&all, signalNumber);
  // The new thread inherits the mask it is created under.
  ::pthread_sigmask(SIG_SETMASK, &all, &callers);
  const bool started = ::pthread_create(&thread, &attributes, body, argument) == 0;
  ::pthread_sigmask(SIG_SETMASK, &callers, nullptr);
  ::pthread_attr_destroy(&attributes);
  if (started && DosTestSeams.threadStartsAllowed > 0) --DosTestSeams.threadStartsAllowed;
  return started;
}

}  // namespace shell
