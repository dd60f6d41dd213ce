#include "kit/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "kit/break_request.h"

uint8_t FileOpenMode = kOpenReadWrite;
uint16_t PendingIoError = 0;

uint16_t TakeIoError() {
  const uint16_t code = PendingIoError;
  PendingIoError = 0;
  return code;
}

void DropIoError() { PendingIoError = 0; }

namespace {

void Fail(uint16_t code) {
  PendingIoError = code != 0 ? code : kShortWrite;
}

void FailWithErrno() {
  Fail(static_cast<uint16_t>(errno));
}

bool IsReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Opens an existing file, refusing directories, and read-only files for
// writing; returns -1 with errno set on failure.
int OpenExisting(const std::string& name, int flags) {
  int fd;
  // A FIFO's open waits for its other end, maybe for ever: a break ends it.
  for (;;) {
    if ((flags & O_NONBLOCK) == 0 && BreakRequest != kNoBreak) {
      errno = EINTR;
      return -1;
    }
    fd = open(name.c_str(), flags | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0) return -1;
  struct stat info;
  int refusal = 0;
  if (fstat(fd, &info) != 0)
    refusal = errno;
  else if (S_ISDIR(info.st_mode))
    refusal = EISDIR;
  else if ((flags & O_ACCMODE) != O_RDONLY && IsReadOnly(info))
    refusal = EACCES;
  if (refusal == 0) return fd;
  close(fd);
  errno = refusal;
  return -1;
}

int FlagsOfAccess(uint8_t access) {
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  return access <= kOpenReadWrite ? kFlags[access] : O_RDWR;
}

// Files on a disk always finish their transfers; everything else may wait.
bool MayWaitForEver(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
}

// Waits for fd as WaitForDescriptor does, through signals other than SIGINT;
// false with errno set when the wait ends without it.
bool WaitUntilReady(int fd, short events) {
  int ready;
  do {
    ready = WaitForDescriptor(fd, events, -1);
  } while (ready < 0 && errno == EINTR && BreakRequest == kNoBreak);
  return ready > 0;
}

// With a break requested, the text that the descriptor takes at once still
// goes out (the console shows it before the "^C"), but nothing waits.
bool ReadyToWrite(int fd) {
  if (WaitUntilReady(fd, POLLOUT)) return true;
  if (errno != EINTR) return false;
  struct pollfd output = {fd, POLLOUT, 0};
  const bool ready = poll(&output, 1, 0) > 0;
  errno = EINTR;
  return ready;
}

}  // namespace

int WaitForDescriptor(int fd, short events, int timeout_ms) {
  sigset_t interrupt, unblocked;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &unblocked);
  int ready;
  if (BreakRequest != kNoBreak) {
    errno = EINTR;
    ready = -1;
  } else {
    struct pollfd descriptor = {fd, events, 0};
    struct timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    ready = ppoll(&descriptor, 1, timeout_ms < 0 ? nullptr : &timeout, &unblocked);
  }
  const int saved_errno = errno;
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  errno = saved_errno;
  return ready;
}

size_t WriteFully(int fd, const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const bool may_wait = MayWaitForEver(fd);
  size_t done = 0;
  while (done < count) {
    if (may_wait && !ReadyToWrite(fd)) break;
    const ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void OpenFile(BlockFile& file, const std::string& name, uint8_t access) {
  file.fd = OpenExisting(name, FlagsOfAccess(access));
  if (file.fd < 0) FailWithErrno();
}

void OpenFile(BlockFile& file, const std::string& name) { OpenFile(file, name, FileOpenMode); }

void OpenFileWithoutWaiting(BlockFile& file, const std::string& name, uint8_t access) {
  file.fd = OpenExisting(name, FlagsOfAccess(access) | O_NONBLOCK);
  if (file.fd < 0) FailWithErrno();
}

uint16_t ProbeOpen(const std::string& name, uint8_t access) {
  DropIoError();
  BlockFile probe;
  OpenFileWithoutWaiting(probe, name, access);
  const uint16_t code = TakeIoError();
  CloseFile(probe);
  DropIoError();
  return code;
}

bool CanWriteFile(const std::string& name) { return ProbeOpen(name, kOpenWriteOnly) == 0; }

void CreateFile(BlockFile& file, const std::string& name) {
  file.fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file.fd >= 0) return;
  if (errno != EEXIST) {
    FailWithErrno();
    return;
  }
  // The file exists: check it before anything empties it.
  file.fd = OpenExisting(name, O_RDWR);
  if (file.fd < 0) {
    FailWithErrno();
    return;
  }
  struct stat info;
  if (fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(file.fd, 0) != 0) {
    FailWithErrno();
    close(file.fd);
    file.fd = -1;
  }
}

void BlockRead(BlockFile& file, void* buffer, size_t count, size_t* transferred) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // A source that may never end, or never send, is not read on after a break.
  const bool may_wait = MayWaitForEver(file.fd);
  size_t done = 0;
  int error = 0;
  while (done < count) {
    if (may_wait && !WaitUntilReady(file.fd, POLLIN)) {
      error = errno;
      break;
    }
    const ssize_t n = read(file.fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (transferred != nullptr) *transferred = done;
  if (done == count) return;
  if (done == 0 && error != 0)
    Fail(static_cast<uint16_t>(error));
  else if (transferred == nullptr)
    Fail(kShortRead);
}

void BlockWrite(BlockFile& file, const void* buffer, size_t count, size_t* transferred) {
  errno = 0;
  const size_t done = WriteFully(file.fd, buffer, count);
  if (transferred != nullptr) *transferred = done;
  if (done == count) return;
  // Nothing written with an error is a refusal; a partial write, or a write
  // that the system cut short without an error, is a full disk.
  if (done == 0 && errno != 0)
    FailWithErrno();
  else if (transferred == nullptr)
    Fail(kShortWrite);
}

void CloseFile(BlockFile& file) {
  if (file.fd < 0) return;
  const int result = close(file.fd);
  file.fd = -1;
  if (result != 0 && errno != EINTR) FailWithErrno();
}

bool IsSameFile(const BlockFile& file, const std::string& name) {
  struct stat open_info, named_info;
  if (file.fd < 0 || fstat(file.fd, &open_info) != 0 || stat(name.c_str(), &named_info) != 0)
    return false;
  return open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino;
}

void CreateTextFile(TextFile& file, const std::string& name) {
  BlockFile block;
  CreateFile(block, name);
  file.fd = block.fd;
  file.used = 0;
}

size_t FillTextBuffer(TextFile& file, std::string_view text) {
  assert(file.used <= kTextBufferBytes);
  const size_t part = std::min(text.size(), kTextBufferBytes - file.used);
  std::memcpy(file.buffer + file.used, text.data(), part);
  file.used += part;
  return part;
}

void FlushTextFile(TextFile& file) {
  if (file.used == 0) return;
  const size_t done = file.fd >= 0 ? WriteFully(file.fd, file.buffer, file.used) : 0;
  if (done != file.used) Fail(kShortWrite);
  file.used = 0;
}

void CloseTextFile(TextFile& file) {
  if (file.fd < 0) return;
  FlushTextFile(file);
  BlockFile block{file.fd};
  CloseFile(block);
  file.fd = -1;
}
