// Pieces of work made on many threads and taken on the calling thread in
// their order, with at most a fixed number of finished pieces waiting.
#ifndef KOLM_KIT_ORDERED_WORK_H_
#define KOLM_KIT_ORDERED_WORK_H_

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "kit/parse_number.h"

enum class WorkEnd { kDone, kRefused, kStopped, kOutOfMemory };

// A worker's stack: the work keeps its data on the heap, and a small stack
// leaves the address space to the data when it is limited (ulimit -v).
constexpr size_t kWorkerStackBytes = size_t{2} << 20;

// The most threads a tool's work runs on, whatever --threads or the cores say.
constexpr int kMostThreads = 1024;

// --threads N, 1..kMostThreads; false when the text is not such a number.
inline bool ParseThreads(std::string_view text, int& threads) {
  uint64_t number;
  if (!ParseNumber(text, 1, kMostThreads, number)) return false;
  threads = static_cast<int>(number);
  return true;
}

// Under a limit of the address space (ulimit -v) the threads' stacks take
// at most an eighth of it, so that the rest is left to the data: the most
// threads with stacks of that size, at most kMostThreads.
inline int ThreadsWithinAddressSpace(size_t stack_bytes) {
  constexpr rlim_t kMost = kMostThreads;
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return static_cast<int>(kMost);
  return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / 8 / stack_bytes, 1, kMost));
}

// The cores the process may run on, from 1 to kMostThreads.
inline int CoreCount() {
  cpu_set_t set;
  const long count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<int>(std::clamp(count, 1L, long{kMostThreads}));
}

// The threads a tool's work runs on: those asked for (--threads), or every
// core for 0, within the room of the address space for their stacks.
inline int WorkerThreads(int asked) {
  return std::min(asked != 0 ? asked : CoreCount(), ThreadsWithinAddressSpace(kWorkerStackBytes));
}

// The signals a tool acts on (Ctrl-C, the termination signals, a stop, the
// timer that ends waits after a break) must reach the thread that waits on
// the user's behalf, not a worker that would take one and go on: a thread
// starts with its creator's mask, so every thread the tool or a library
// starts is started with them blocked. Blocks on the calling thread all but
// the faults of its own doing; returns the mask to restore.
inline sigset_t BlockSignalsOfNewThreads() {
  sigset_t blocked, saved;
  sigfillset(&blocked);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&blocked, fault);
  pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  return saved;
}

inline void RestoreSignals(const sigset_t& saved) { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }

template <typename Work>
struct WorkerStart {
  Work* work;
  int number;
};

template <typename Work>
void* RunWorker(void* data) {
  const WorkerStart<Work>& start = *static_cast<const WorkerStart<Work>*>(data);
  (*start.work)(start.number);
  return nullptr;
}

// make(worker, slot, piece) runs on one of up to `threads` workers, no more
// than there are pieces, each with its own worker number; take(slot, piece)
// runs on the caller, for piece 0, 1, ... in turn, and returns false to end
// the work early. Between pieces, and at least every `interval`, the caller
// runs idle(), which returns false to stop. A slot is one of the places a
// made piece waits in: slots_per_worker for each worker that started, and
// one more, so that the pieces made ahead cost memory only for the threads
// there are. Workers that the system will not start mean fewer workers; with
// none the caller makes each piece itself, as worker 0. A make that runs out
// of memory (std::bad_alloc) ends the work.
template <typename Make, typename Take, typename Idle>
WorkEnd RunInOrder(int threads, size_t slots_per_worker, size_t pieces, Make&& make, Take&& take, Idle&& idle,
                   std::chrono::milliseconds interval) {
  assert(threads >= 1);
  std::mutex mutex;
  std::condition_variable made, taken;
  std::vector<char> ready(slots_per_worker * static_cast<size_t>(threads) + 1, 0);
  size_t slots = 1;
  size_t next = 0;   // the next piece a worker claims
  size_t done = 0;   // pieces taken so far
  bool stop = false;
  bool out_of_memory = false;

  // Made under the lock's release; false when memory ran out.
  auto make_one = [&](int worker, size_t piece) {
    try {
      make(worker, piece % slots, piece);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  auto work = [&](int worker) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      taken.wait(lock, [&] { return stop || next >= pieces || next < done + slots; });
      if (stop || next >= pieces) return;
      const size_t piece = next++;
      lock.unlock();
      const bool made_it = make_one(worker, piece);
      lock.lock();
      if (!made_it) {
        out_of_memory = stop = true;
        made.notify_all();
        taken.notify_all();
        return;
      }
      ready[piece % slots] = 1;
      // Told with the lock free, so that the caller does not wake only to wait for it.
      lock.unlock();
      made.notify_all();
      lock.lock();
    }
  };
  std::vector<pthread_t> workers;
  std::vector<WorkerStart<decltype(work)>> starts;
  {
    // The workers wait for the slots to be counted.
    std::unique_lock<std::mutex> lock(mutex);
    workers.reserve(static_cast<size_t>(threads));
    starts.reserve(static_cast<size_t>(threads));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    const sigset_t saved = BlockSignalsOfNewThreads();
    // A worker with no piece to make would only cost its start.
    const int wanted = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), pieces));
    for (int worker = 0; worker < wanted; ++worker) {
      starts.push_back({&work, worker});
      pthread_t thread;
      if (pthread_create(&thread, &attributes, RunWorker<decltype(work)>, &starts.back()) != 0) break;
      workers.push_back(thread);
    }
    RestoreSignals(saved);
    pthread_attr_destroy(&attributes);
    slots = slots_per_worker * workers.size() + 1;
  }

  WorkEnd end = WorkEnd::kDone;
  for (size_t piece = 0; piece < pieces && end == WorkEnd::kDone; ++piece) {
    const size_t slot = piece % slots;
    if (workers.empty() && !make_one(0, piece)) {
      end = WorkEnd::kOutOfMemory;
      break;
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (workers.empty()) ready[slot] = 1;
    while (!ready[slot] && end == WorkEnd::kDone) {
      if (out_of_memory) {
        end = WorkEnd::kOutOfMemory;
        break;
      }
      if (!made.wait_for(lock, interval, [&] { return ready[slot] != 0 || out_of_memory; })) {
        lock.unlock();
        if (!idle()) end = WorkEnd::kStopped;
        lock.lock();
      }
    }
    if (end != WorkEnd::kDone) break;
    lock.unlock();
    if (!take(slot, piece)) end = WorkEnd::kRefused;
    if (end == WorkEnd::kDone && !idle()) end = WorkEnd::kStopped;
    lock.lock();
    ready[slot] = 0;
    ++done;
    lock.unlock();
    // One more piece may be claimed: one worker to wake.
    taken.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  taken.notify_all();
  for (const pthread_t worker : workers) pthread_join(worker, nullptr);
  return end;
}

#endif  // KOLM_KIT_ORDERED_WORK_H_
