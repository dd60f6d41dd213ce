// The output of the family's new tools, which is there whole or not at all.
// A regular file, or a name that is new, is written under a temporary name
// in its folder and renamed over the name once every byte is written and
// flushed, so that a second writer, a break, a crash or a full disk leave
// the old file or nothing. A symbolic link's target and a file with several
// names keep their identity: they are written in place from the finished
// temporary file, once the room is reserved. A FIFO, a pipe or a device is
// opened and written as any program does, as a stream.
//
// The three original tools keep the DOS model of files.h; only the new ones
// write through here.
#ifndef KOLM_KIT_OUTPUT_FILE_H_
#define KOLM_KIT_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "kit/files.h"

// A stream that a format cannot be written to as one (it must go back in
// the file) is written under temp_name first and copied into it.
struct OutputFile {
  std::string name;       // as the user gave it
  std::string temp_name;  // what is written; empty when name is a stream
  int fd = -1;
};

// Whether the output may be replaced: a name that no file has yet (though
// its folder may still refuse the temporary file), a regular file that may
// be written, or a stream that may be written. False with errno set.
bool MayReplace(const std::string& name);

// The folder a name is in, without "." steps and doubled slashes.
std::string FolderOf(const std::string& name);

// Takes the open file (or folder) for this run alone, waiting while another
// run holds it, so that the last to take it leaves its whole output; false
// on a break or when it cannot be locked.
bool TakeForWriting(int fd);

// Whether name is the file standard output is, under any name.
bool IsStandardOutput(const std::string& name);

// Opens the output for writing: needs_places when the format goes back in
// the file, or when it is written by name (temp_name then). A FIFO's open
// waits for a reader; a break ends the wait with EINTR. False with errno
// set when it cannot be had; nothing is left behind then.
bool BeginOutput(OutputFile& output, const std::string& name, bool needs_places);

// Flushes the written file and puts it in place, closing it. False with
// errno set when any of it fails, or with EINTR when a break has come: the
// name keeps what it had, except a file written in place, whose old content
// is gone once its copy has begun.
bool CommitOutput(OutputFile& output);

// Closes and removes what was written; the name keeps what it had.
void AbandonOutput(OutputFile& output);

// A finished file takes the place of what the user had under that name: a
// plain file is replaced by a rename and keeps its mode and, as root, its
// owner; a file with several names, the file that a symbolic link names
// (made when missing) and a stream are written in place. from is gone after
// a rename, and stays otherwise.
bool PutInPlace(const std::string& from, const std::string& to);

// Writes all of [data, data + count) at offset, from any thread, retrying
// interruptions; false when the system refuses any of it.
bool WriteAllAt(int fd, const void* data, size_t count, off_t offset);

// Reads up to count bytes at offset into data, from any thread, retrying
// interruptions; returns how many came before the file's end or a failure.
size_t ReadAllAt(int fd, void* data, size_t count, off_t offset);

// Writes the whole text as the named output; false with errno set when any
// of it fails, the name then keeping what it had.
bool WriteWholeOutput(const std::string& name, const std::string& text);

// Creates the named file, or empties it, and writes all of bytes, without
// a temporary name or a flush to the disk: for a file in a folder of the
// tool's own that PutInPlace moves later. False when any of it fails.
// Leaves no I/O error pending.
bool WriteWholeFile(const std::string& name, const std::string& bytes);

// Appends the open file from where it stands to its end to bytes, through
// the file layer, so that a wait on a FIFO ends on a break; false when a read
// fails. Leaves no I/O error pending.
bool ReadToEnd(BlockFile& file, std::string& bytes);

// The whole named file, opened read only and closed again, as bytes; false
// when it cannot be opened or read. Leaves no I/O error pending.
bool ReadWholeFile(const std::string& name, std::string& bytes);

#endif  // KOLM_KIT_OUTPUT_FILE_H_
