/*
 * Small file-system helpers that differ in how they report trouble: a scratch folder that cannot
 * be made or a file that cannot be written throws, while a file or folder that cannot be opened
 * reads as empty. FolderFiles reads through ReadFileBytes, so an unreadable file is still listed
 * there, with no bytes.
 */
#include "tests/scratch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir::ScratchDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/kolm-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = pattern;
  // Other users may need to reach it, for the tests that run as nobody.
  chmod(path_.c_str(), 0777);
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports failure instead of throwing, which would end the program
  // from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symlink counts as present.
  return lstat(path.c_str(), &info) == 0;
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

std::map<std::string, std::string> FolderFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  // The iterator below would throw on a missing root.
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), root).string()] = ReadFileBytes(entry.path().string());
  return files;
}
