// The file layer. No operation here stops a tool: a failure leaves a pending
// I/O error, which the tool takes with TakeIoError right after the operation
// it guards. While an error is pending every text write does nothing.
//
// An open, read or write that can wait for ever (on a FIFO, a pipe, a
// terminal or a socket) ends its wait when a break is requested and fails
// with EINTR; a write there still hands over at once what the descriptor
// takes without waiting. Regular files are read and written whole.
#ifndef KOLM_KIT_FILES_H_
#define KOLM_KIT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum : uint8_t { kOpenReadOnly = 0, kOpenWriteOnly = 1, kOpenReadWrite = 2 };

// Access with which OpenFile opens an existing file; creating a file always
// gives read and write access.
extern uint8_t FileOpenMode;

// Code of the last failed file operation not yet taken; 0 when none. An
// operating-system failure leaves its errno.
extern uint16_t PendingIoError;

constexpr uint16_t kShortRead = 100;
constexpr uint16_t kShortWrite = 101;

[[nodiscard]] uint16_t TakeIoError();

// Clears the pending I/O error, after an operation whose failure does not
// matter (the close of a file that was only read).
void DropIoError();

// A file for block transfers, in records of one byte.
struct BlockFile {
  int fd = -1;
};

// Opens an existing file with access kOpenReadOnly, kOpenWriteOnly or
// kOpenReadWrite. A directory cannot be opened, and a file without any write
// permission bit cannot be opened for writing, also by root: that is the
// read-only attribute.
void OpenFile(BlockFile& file, const std::string& name, uint8_t access);
// The same with the access of FileOpenMode.
void OpenFile(BlockFile& file, const std::string& name);

// As OpenFile, but a FIFO without a writer does not hold the open up: for
// looking at a file without reading it.
void OpenFileWithoutWaiting(BlockFile& file, const std::string& name, uint8_t access);

// Opens the existing file with that access, without waiting for a FIFO's
// other end, and closes it again: 0, or the open's error code. Leaves no I/O
// error pending, also none from before.
[[nodiscard]] uint16_t ProbeOpen(const std::string& name, uint8_t access);

// Whether the existing file may be written: ProbeOpen write only.
[[nodiscard]] bool CanWriteFile(const std::string& name);

// Creates the file, or empties one that exists; fails on a read-only file.
void CreateFile(BlockFile& file, const std::string& name);

// Transfers count bytes. With transferred null a short transfer fails with
// kShortRead or kShortWrite; otherwise the number moved is stored there and
// only a transfer that the system refuses outright (nothing moved) fails.
void BlockRead(BlockFile& file, void* buffer, size_t count, size_t* transferred = nullptr);
void BlockWrite(BlockFile& file, const void* buffer, size_t count, size_t* transferred = nullptr);

void CloseFile(BlockFile& file);

// Whether name is the file already open in file, by device and inode, so
// that another path, a hard link or a symbolic link to it all count.
[[nodiscard]] bool IsSameFile(const BlockFile& file, const std::string& name);

constexpr size_t kTextBufferBytes = 64 * 1024;

// A text stream. Writes gather in the buffer and go out in large blocks; text
// not yet written out when a tool ends without closing the file is lost.
struct TextFile {
  int fd = -1;
  size_t used = 0;
  uint8_t buffer[kTextBufferBytes];
};

void CreateTextFile(TextFile& file, const std::string& name);

// Copies as much of text into the buffer as it has room for; returns the
// number of bytes taken.
size_t FillTextBuffer(TextFile& file, std::string_view text);

// Writes the buffer out; a buffer that cannot be written whole fails with
// kShortWrite and its text is dropped.
void FlushTextFile(TextFile& file);

// Flushes, then closes. The close is where some file systems report lost
// data, so its failure is pending like any other.
void CloseTextFile(TextFile& file);

// Writes all of [data, data + count) to fd, retrying on interruptions other
// than a break; returns the number of bytes written before the first failure.
size_t WriteFully(int fd, const void* data, size_t count);

// Waits until fd is ready for events (poll's), at most timeout_ms, or for
// ever when it is negative: 1 ready, 0 timed out, -1 failed. With a break
// requested, or one coming in, or any other signal caught, -1 with errno
// EINTR. The break check and the wait are one step, so that a Ctrl-C just
// before the wait is not slept through.
int WaitForDescriptor(int fd, short events, int timeout_ms);

#endif  // KOLM_KIT_FILES_H_
