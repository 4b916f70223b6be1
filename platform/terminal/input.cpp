// The terminal's input: reads the bytes the terminal has sent into the key
// decoder, waits for keys, a signal or the end of the decoder's wait (the Esc
// wait, or a paste's), and drops typed-ahead input.
#include "platform/terminal/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/clock.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/session.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal.h"

namespace shell {
namespace {

// The key-waiting test asks the terminal at most this often.
constexpr long kInputCheckIntervalMs = 2;

struct InputState {
  KeyDecoder decoder;
  long lastByteMs = 0;
  long lastInputCheckMs = -1000;
};

InputState input;

// Reads what the terminal has sent (without waiting) into the decoder.
// Gives false when the terminal has gone.
bool ReadAvailable(std::vector<KeyByte>& keys) {
  for (;;) {
    struct pollfd ready {
      Session.descriptor, POLLIN, 0
    };
    if (poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
    char buffer[512];
    ssize_t got = read(Session.descriptor, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) return false;
    input.lastByteMs = PreciseMs();
    if (DecodeKeyBytes(input.decoder, std::string_view(buffer, static_cast<size_t>(got)), keys)) RaiseBreak();
    if (got < static_cast<ssize_t>(sizeof buffer)) return true;
  }
}

void DeliverKeys(const std::vector<KeyByte>& keys) {
  TypedKeys.insert(TypedKeys.end(), keys.begin(), keys.end());
}

bool Reading() { return Session.state == SessionState::Active && !Session.hungUp; }

}  // namespace

void ResetInput() { input.decoder = KeyDecoder{}; }

void TerminalReadInput(int timeoutMs) {
  int wake = WakeDescriptor();
  if (!Reading()) {
    if (timeoutMs != 0 && wake >= 0) {
      struct pollfd waitFor {
        wake, POLLIN, 0
      };
      poll(&waitFor, 1, timeoutMs < 0 ? kRefreshIntervalMs : timeoutMs);
      DrainWakePipe();
    }
    return;
  }
  if (timeoutMs == 0) {
    // The key-waiting test: ask the terminal at most every few ms and answer
    // from what was read last otherwise.
    long now = CoarseMs();
    if (now - input.lastInputCheckMs < kInputCheckIntervalMs && now >= input.lastInputCheckMs) return;
    input.lastInputCheckMs = now;
  }
  KeyDecoder& decoder = input.decoder;
  long deadline = timeoutMs > 0 ? PreciseMs() + timeoutMs : 0;
  for (;;) {
    std::vector<KeyByte> keys;
    if (!ReadAvailable(keys)) {
      DeliverKeys(keys);
      TerminalGone();
      return;
    }
    long now = PreciseMs();
    if (DecoderWaiting(decoder) && now - input.lastByteMs >= DecoderWaitMs(decoder)) {
      DecodeKeyTimeout(decoder, keys);
    }
    DeliverKeys(keys);
    if (!TypedKeys.empty() || BreakPending() || ResizePending != 0 || ResumePending != 0) return;
    if (timeoutMs == 0) return;
    int wait = -1;
    if (timeoutMs > 0) {
      if (now >= deadline) return;
      wait = static_cast<int>(deadline - now);
    }
    if (DecoderWaiting(decoder)) {
      long decoderLeft = input.lastByteMs + DecoderWaitMs(decoder) - now;
      if (decoderLeft < 0) decoderLeft = 0;
      if (wait < 0 || decoderLeft < wait) wait = static_cast<int>(decoderLeft) + 1;
    }
    struct pollfd waitFor[2] = {{Session.descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
    int count = poll(waitFor, wake >= 0 ? 2 : 1, wait);
    if (count == 0 && !DecoderWaiting(decoder) && timeoutMs > 0) return;  // the time is up
    if (count > 0 && wake >= 0 && (waitFor[1].revents & POLLIN) != 0) {
      DrainWakePipe();
      // A signal: let the console act on it (break, end, resize, resume).
      std::vector<KeyByte> late;
      if (!ReadAvailable(late)) TerminalGone();
      DeliverKeys(late);
      return;
    }
  }
}

void TerminalDropInput() {
  if (!Reading()) return;
  std::vector<KeyByte> dropped;
  if (!ReadAvailable(dropped)) TerminalGone();
  DropPendingKey(input.decoder);
}

}  // namespace shell
