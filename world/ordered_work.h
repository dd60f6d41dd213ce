// Pieces of work made on many threads and taken on the calling thread in
// their order, with at most a fixed number of finished pieces waiting.
#ifndef KOLM_WORLD_ORDERED_WORK_H_
#define KOLM_WORLD_ORDERED_WORK_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

enum class WorkEnd { kDone, kRefused, kStopped };

// make(worker, slot, piece) runs on one of `threads` workers, each with its
// own worker number; take(slot, piece) runs on the caller, for piece 0, 1,
// ... in turn, and returns false to end the work early. Between pieces, and
// at least every `interval`, the caller runs idle(), which returns false to
// stop. A slot is one of `slots` places a made piece waits in.
template <typename Make, typename Take, typename Idle>
WorkEnd RunInOrder(int threads, size_t slots, size_t pieces, Make&& make, Take&& take, Idle&& idle,
                   std::chrono::milliseconds interval) {
  std::mutex mutex;
  std::condition_variable made, taken;
  std::vector<char> ready(slots, 0);
  size_t next = 0;   // the next piece a worker claims
  size_t done = 0;   // pieces taken so far
  bool stop = false;

  auto work = [&](int worker) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      taken.wait(lock, [&] { return stop || next >= pieces || next < done + slots; });
      if (stop || next >= pieces) return;
      const size_t piece = next++;
      lock.unlock();
      make(worker, piece % slots, piece);
      lock.lock();
      ready[piece % slots] = 1;
      made.notify_all();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(threads));
  for (int worker = 0; worker < threads; ++worker) workers.emplace_back(work, worker);

  WorkEnd end = WorkEnd::kDone;
  for (size_t piece = 0; piece < pieces && end == WorkEnd::kDone; ++piece) {
    const size_t slot = piece % slots;
    std::unique_lock<std::mutex> lock(mutex);
    while (!ready[slot] && end == WorkEnd::kDone) {
      if (!made.wait_for(lock, interval, [&] { return ready[slot] != 0; })) {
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
    taken.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  taken.notify_all();
  for (std::thread& worker : workers) worker.join();
  return end;
}

#endif  // KOLM_WORLD_ORDERED_WORK_H_
