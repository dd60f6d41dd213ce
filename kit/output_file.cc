#include "kit/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "kit/break_request.h"
#include "kit/files.h"

namespace {

constexpr size_t kCopyBlockBytes = 64 * 1024;

bool IsStreamMode(mode_t mode) {
  return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode);
}

// A FIFO, a pipe, a socket or a character device, following a link.
bool IsStream(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && IsStreamMode(info.st_mode);
}

// Opens for writing what exists or is made through a link; an open that
// waits (a FIFO without a reader) ends on a break with EINTR.
int OpenForWriting(const std::string& name, int flags) {
  for (;;) {
    if (BreakRequest != kNoBreak) {
      errno = EINTR;
      return -1;
    }
    const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// A new file, readable by its owner only, beside the output.
int MakeTemporary(const std::string& name, std::string& temp_name) {
  std::string pattern = FolderOf(name) + "/.kolm-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // What a new file would have been given: 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    const int error = errno;
    close(fd);
    unlink(pattern.c_str());
    errno = error;
    return -1;
  }
  temp_name = pattern;
  return fd;
}

// Writes the finished file's bytes into the existing file or stream itself,
// which keeps its other names and whatever links to it. In a file the room
// is taken first, so that a full disk is found while the old contents are
// still whole.
bool CopyInto(const std::string& from, const std::string& to) {
  const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  const int target = OpenForWriting(to, O_CREAT);
  struct stat from_info, to_info;
  bool ok = target >= 0 && fstat(source, &from_info) == 0 && fstat(target, &to_info) == 0;
  const bool regular = ok && S_ISREG(to_info.st_mode);
  ok = ok && (!regular || TakeForWriting(target));
  if (ok && regular && from_info.st_size > 0 && fallocate(target, 0, 0, from_info.st_size) != 0)
    ok = errno == EOPNOTSUPP || errno == ENOSYS;
  uint8_t block[kCopyBlockBytes];
  for (off_t done = 0; ok && done < from_info.st_size;) {
    const size_t n = ReadAllAt(source, block, sizeof block, done);
    ok = n > 0 && WriteFully(target, block, n) == n;
    done += static_cast<off_t>(n);
  }
  ok = ok && (!regular || (ftruncate(target, from_info.st_size) == 0 && fsync(target) == 0));
  const int error = errno;
  if (target >= 0 && close(target) != 0 && ok) ok = false;
  close(source);
  if (!ok) errno = error;
  return ok;
}

}  // namespace

// A file system without locks is written as before.
bool TakeForWriting(int fd) {
  constexpr int kRetryMs = 10;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (WaitForDescriptor(-1, 0, kRetryMs) < 0 && BreakRequest != kNoBreak) return false;
  }
}

// The "." steps and doubled slashes name the same folder: the temporary path
// inside it is longer than the output's own name and must still fit a
// path's limit whenever that name does.
std::string FolderOf(const std::string& name) {
  std::filesystem::path folder;
  for (const std::filesystem::path& part : std::filesystem::path(name).parent_path())
    if (part != "." && !part.empty()) folder /= part;
  return folder.empty() ? "." : folder.string();
}

bool MayReplace(const std::string& name) {
  // An empty name is no file.
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat info;
  if (stat(name.c_str(), &info) != 0) {
    // A dangling symbolic link is written through, as by the shell's >.
    return errno == ENOENT;
  }
  if (IsStreamMode(info.st_mode)) return access(name.c_str(), W_OK) == 0;
  if (!S_ISREG(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  errno = EACCES;
  return CanWriteFile(name);
}

bool IsStandardOutput(const std::string& name) {
  struct stat out, named;
  return fstat(STDOUT_FILENO, &out) == 0 && stat(name.c_str(), &named) == 0 &&
         out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

bool BeginOutput(OutputFile& output, const std::string& name, bool needs_places) {
  assert(output.fd < 0);
  output = OutputFile{};
  output.name = name;
  if (IsStream(name) && !needs_places) {
    output.fd = OpenForWriting(name, 0);
    return output.fd >= 0;
  }
  output.fd = MakeTemporary(name, output.temp_name);
  return output.fd >= 0;
}

bool CommitOutput(OutputFile& output) {
  bool ok = output.fd < 0 || output.temp_name.empty() || fsync(output.fd) == 0;
  int error = errno;
  if (output.fd >= 0 && close(output.fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  output.fd = -1;
  // A break that came while the file was flushed still leaves the old one.
  if (ok && BreakRequest != kNoBreak) {
    ok = false;
    error = EINTR;
  }
  if (ok && !output.temp_name.empty()) {
    ok = PutInPlace(output.temp_name, output.name);
    error = errno;
  }
  AbandonOutput(output);
  errno = error;
  return ok;
}

void AbandonOutput(OutputFile& output) {
  if (output.fd >= 0) close(output.fd);
  output.fd = -1;
  if (!output.temp_name.empty()) unlink(output.temp_name.c_str());
  output.temp_name.clear();
}

bool PutInPlace(const std::string& from, const std::string& to) {
  struct stat info;
  if (lstat(to.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode) || info.st_nlink > 1 || IsStreamMode(info.st_mode)) return CopyInto(from, to);
    if (geteuid() == 0 && chown(from.c_str(), info.st_uid, info.st_gid) != 0) return false;
    if (chmod(from.c_str(), info.st_mode & 07777) != 0) return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

bool WriteAllAt(int fd, const void* data, size_t count, off_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const ssize_t written = pwrite(fd, bytes, count, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    offset += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

size_t ReadAllAt(int fd, void* data, size_t count, off_t offset) {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool WriteWholeOutput(const std::string& name, const std::string& text) {
  OutputFile output;
  if (!BeginOutput(output, name, false)) return false;
  const bool written = WriteFully(output.fd, text.data(), text.size()) == text.size();
  const int error = errno;
  if (!written) {
    AbandonOutput(output);
    errno = error != 0 ? error : ENOSPC;
    return false;
  }
  return CommitOutput(output);
}

bool WriteWholeFile(const std::string& name, const std::string& bytes) {
  BlockFile file;
  CreateFile(file, name);
  if (TakeIoError() != 0) return false;
  BlockWrite(file, bytes.data(), bytes.size());
  const bool written = TakeIoError() == 0;
  CloseFile(file);
  return TakeIoError() == 0 && written;
}

bool ReadToEnd(BlockFile& file, std::string& bytes) {
  char block[kCopyBlockBytes];
  for (;;) {
    size_t transferred = 0;
    BlockRead(file, block, sizeof block, &transferred);
    if (TakeIoError() != 0) return false;
    if (transferred == 0) return true;
    bytes.append(block, transferred);
  }
}

bool ReadWholeFile(const std::string& name, std::string& bytes) {
  bytes.clear();
  BlockFile file;
  OpenFile(file, name, kOpenReadOnly);
  if (TakeIoError() != 0) return false;
  const bool read = ReadToEnd(file, bytes);
  CloseFile(file);
  return TakeIoError() == 0 && read;
}
