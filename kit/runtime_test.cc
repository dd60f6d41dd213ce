#include "kit/runtime.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/files.h"
#include "kit/format.h"
#include "kit/ordered_work.h"
#include "kit/plane.h"
#include "tests/in_child.h"

namespace {

TEST(Console, OffATerminalWritesThePlainBytes) {
  const ChildRun run = InChild([] {
    WriteText(Console, "Vertex ", 0);
    WriteNumber(Console, 0, 5);
    WriteText(Console, std::string(14, '\b'), 0);
    SetVideoMode(kTextMode);
    WriteChar(Console, 0, 0);
    WriteLineEnd(Console);
  });
  EXPECT_EQ(run.exit_code, 0);
  // The 0 is padded to width 5, which adds four blanks to the one after "Vertex"; the change to
  // text mode leaves no bytes of its own, while the character 0 arrives as a real zero byte.
  EXPECT_EQ(run.console, "Vertex     0" + std::string(14, '\b') + std::string(1, '\0') + "\r\n");
}

TEST(Console, MoreThanABufferFullArrivesInOrder) {
  const ChildRun run = InChild([] {
    for (int i = 0; i < 30000; ++i) {
      WriteNumber(Console, i, 6);
      WriteLineEnd(Console);
    }
  });
  // Each line is six characters and "\r\n", 8 bytes, so the last one begins at 29999 * 8.
  ASSERT_EQ(run.console.size(), 30000u * 8);
  EXPECT_EQ(run.console.substr(29999 * 8), " 29999\r\n");
}

TEST(Console, BreakActsAfterTheNextWrite) {
  const ChildRun run = InChild([] {
    BreakRequest = 1;
    Plane[0] = 1;  // work goes on until text is written
    // The text that meets the request still goes out whole; "^C" follows it and the process ends
    // before the next write.
    WriteText(Console, "Landscape Upper Limit: ", 0);
    WriteText(Console, "never shown", 0);
  });
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.console, "Landscape Upper Limit: ^C\r\n");
}

TEST(Console, BreakActsAtTheEnd) {
  // The handler only sets the request. As the piece writes nothing, it is EndTool that turns the
  // request into "^C" and exit code 255.
  const ChildRun run = InChild([] { raise(SIGINT); });
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.console, "^C\r\n");
}

TEST(Fatal, ShowsItsMessageUnlessAnErrorIsPending) {
  ChildRun run = InChild([] { Fatal("Disk full!"); });
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "Disk full!\r\n");
  run = InChild([] { Fatal(""); });
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "\r\n");
  run = InChild([] {
    // A pending error silences the console, so the message is lost, but the exit code is still 1.
    PendingIoError = 2;
    Fatal("Error opening output file!");
  });
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, "");
}

TEST(RuntimeFailure, WritesItsNumberAndPlace) {
  // The place is split into two halves of 16 bits: 0x0001002F prints as 0001:002F.
  const ChildRun run = InChild([] { RuntimeFailure(kRuntimeOutOfMemory, 0x0001002Fu); });
  EXPECT_EQ(run.exit_code, 203);
  EXPECT_EQ(run.console, "Runtime error 203 at 0001:002F.\r\n");
}

// The piece starts as a tool that a shell starts, whatever this test program
// ignores or blocks for itself: a break still ends it.
TEST(InChild, StartsThePieceWithTheShellsSignals) {
  struct sigaction before = {};
  sigaction(SIGINT, nullptr, &before);
  // A child process inherits both ignored and blocked signals, and StartTool leaves an ignored
  // SIGINT ignored, so without a reset in the child the raise would have no effect.
  signal(SIGINT, SIG_IGN);
  sigset_t blocked, mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, &mask);
  const ChildRun run = InChild([] { raise(SIGINT); });
  // The mask goes back while SIGINT is still ignored, so that one held pending is dropped and does
  // not end the test program.
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.console, "^C\r\n");
}

TEST(Termination, EndsAtOnceWritingNothing) {
  // OnTermination leaves through _exit without flushing, so the text still in the console's buffer
  // is lost and the second write is not reached.
  const ChildRun run = InChild([] {
    WriteText(Console, "held back", 0);
    raise(SIGTERM);
    WriteText(Console, "after", 0);
  });
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.console, "");
}

// A signal the tool acts on must reach the thread that waits on the user's
// behalf, not a worker that takes it and goes on: the workers run with
// those blocked, and the caller's own mask is as it was.
TEST(RunInOrder, WorkersLeaveTheToolsSignalsToTheCaller) {
  std::atomic<int> taken_by_a_worker{0}, made{0};
  const auto make = [&](int, size_t, size_t) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGALRM})
      if (!sigismember(&mask, signal_number)) ++taken_by_a_worker;
    ++made;
  };
  const WorkEnd end = RunInOrder(
      4, 1, 32, make, [](size_t, size_t) { return true; }, [] { return true; }, std::chrono::milliseconds(100));
  EXPECT_EQ(end, WorkEnd::kDone);
  EXPECT_EQ(made, 32);
  EXPECT_EQ(taken_by_a_worker, 0);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGINT));
}

// Work of fewer pieces than threads starts a worker a piece (all are
// started before the first piece is made); every piece is still made once
// and taken in order.
TEST(RunInOrder, StartsNoMoreWorkersThanPieces) {
  const auto threads_now = [] {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
  };
  const size_t before = threads_now();
  for (const size_t pieces : {size_t{1}, size_t{3}, size_t{40}}) {
    std::mutex mutex;
    size_t most = 0;
    std::vector<int> made(pieces, 0);
    const auto make = [&](int, size_t, size_t piece) {
      const size_t now = threads_now();
      std::lock_guard<std::mutex> lock(mutex);
      most = std::max(most, now);
      ++made[piece];
    };
    size_t next = 0;
    const WorkEnd end = RunInOrder(
        16, 2, pieces, make, [&](size_t, size_t piece) { return piece == next++; }, [] { return true; },
        std::chrono::milliseconds(100));
    EXPECT_EQ(end, WorkEnd::kDone) << pieces;
    EXPECT_EQ(next, pieces);
    EXPECT_EQ(most, before + std::min<size_t>(pieces, 16)) << pieces;
    EXPECT_EQ(std::count(made.begin(), made.end(), 1), static_cast<long>(pieces));
  }
}

}  // namespace
