// Scratch folders and whole-file reads and writes, for tests of files.
#ifndef KOLM_TESTS_SCRATCH_H_
#define KOLM_TESTS_SCRATCH_H_

#include <map>
#include <set>
#include <string>

// A fresh folder that is removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// The names in a folder, without "." and "..".
std::set<std::string> FilesIn(const std::string& dir);
// Every file under a folder, by its name there, with its bytes; none for
// a folder that is not there.
std::map<std::string, std::string> FolderFiles(const std::string& root);

#endif  // KOLM_TESTS_SCRATCH_H_
