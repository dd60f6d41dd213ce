#include "kit/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/console.h"
#include "kit/files.h"
#include "kit/keys.h"
#include "kit/runtime.h"
#include "kit/terminal.h"

namespace {

// How long the bytes of one key's sequence may lie apart.
constexpr int kSequenceGapMs = 50;

uint8_t pending_key_byte = 0;
bool at_end = false;

// Bytes read from the terminal but not yet taken as keys.
uint8_t typed[64];
size_t typed_length = 0;

int WaitForInput(int timeout_ms) { return WaitForDescriptor(STDIN_FILENO, POLLIN, timeout_ms); }

enum ReadResult { kGotBytes, kTimedOut, kInterrupted, kEnded };

// Reads what the terminal has into typed; waits at most timeout_ms, or for
// ever when it is negative.
ReadResult ReadTyped(int timeout_ms) {
  if (typed_length == sizeof typed) return kGotBytes;
  const int ready = WaitForInput(timeout_ms);
  if (ready < 0) return errno == EINTR ? kInterrupted : kEnded;
  if (ready == 0) return kTimedOut;
  const ssize_t n = read(STDIN_FILENO, typed + typed_length, sizeof typed - typed_length);
  if (n < 0 && errno == EINTR) return kInterrupted;
  if (n <= 0) return kEnded;
  typed_length += static_cast<size_t>(n);
  return kGotBytes;
}

void TakeTyped(size_t count) {
  std::memmove(typed, typed + count, typed_length - count);
  typed_length -= count;
}

// One key from the terminal as the PC keyboard gives it; the terminal is in
// raw mode throughout, but for a stop.
uint8_t ReadTerminalKey() {
  for (;;) {
    if (typed_length == 0) {
      const ReadResult result = ReadTyped(-1);
      if (result == kInterrupted && BreakRequest) return 3;  // Ctrl-Break comes in as the code 3
      if (RawModeResumed()) return 0;
      if (result == kEnded) {
        at_end = true;
        return 0;
      }
      if (result != kGotBytes) continue;
    }
    DecodedKey key = DecodeKey(typed, typed_length, false);
    while (key.status == DecodedKey::kNeedMore)
      key = DecodeKey(typed, typed_length, ReadTyped(kSequenceGapMs) != kGotBytes);
    TakeTyped(key.length);
    if (key.status == DecodedKey::kUnknown) continue;
    pending_key_byte = key.code == 0 ? key.scan : 0;
    ForgetResume();
    return key.code;
  }
}

uint8_t ReadByteKey() {
  for (;;) {
    if (WaitForInput(-1) < 0) {
      if (errno == EINTR && BreakRequest) return 3;
      if (errno == EINTR) continue;
    }
    uint8_t byte;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) {
      if (BreakRequest) return 3;
      continue;
    }
    at_end = true;
    return 0;
  }
}

}  // namespace

uint8_t GetKey() {
  uint8_t key = 0;
  if (pending_key_byte != 0) {
    FlushConsole();
    key = pending_key_byte;
    pending_key_byte = 0;
  } else if (at_end) {
    FlushConsole();
  } else if (isatty(STDIN_FILENO) == 1) {
    // Raw before the prompt shows, so that no key is echoed by the terminal.
    EnterRawMode();
    FlushConsole();
    ForgetResume();
    key = ReadTerminalKey();
    LeaveRawMode();
  } else {
    FlushConsole();
    key = ReadByteKey();
  }
  CheckBreak();
  return key;
}

void PrepareKey() {
  if (pending_key_byte == 0 && !at_end && isatty(STDIN_FILENO) == 1) EnterRawMode();
}

bool KeyboardAtEnd() { return at_end && pending_key_byte == 0; }

bool KeyboardResumed() { return RawModeResumed(); }
