/*
 * Writes files into a temporary folder beside the wanted one and renames it into place, so that a
 * reader finds the old folder or the whole new one. BeginWebFolder comes first and sets the
 * WebFolder's fields; WriteInFolder then works under temp; CommitWebFolder or AbandonWebFolder
 * ends the work and empties temp. The functions that take only outdir just look and change
 * nothing.
 */
#include "web/web_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kit/output_file.h"

namespace {

// The name without the slashes it may end in.
std::string WithoutSlashes(const std::string& name) {
  std::string trimmed = name;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return trimmed;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveTree(const std::string& name) {
  // Contents come before their folder, since remove takes only an empty one, and a symbolic link
  // goes itself, not what it points to. RemoveEntry's 0 lets the walk go on past what cannot be
  // removed.
  nftw(name.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
}

bool MakeFolders(WebFolder& folder, const std::string& relative) {
  const size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return true;
  const std::string wanted = relative.substr(0, slash);
  if (folder.made.contains(wanted)) return true;
  // For terrain/3 the steps are terrain, then terrain/3, where find gives npos and the loop ends.
  for (size_t at = 0; at != std::string::npos;) {
    at = wanted.find('/', at + 1);
    const std::string part = wanted.substr(0, at);
    if (folder.made.contains(part)) continue;
    // EEXIST is accepted: CopyViewerLibs makes lib without noting it in made.
    if (mkdir((folder.temp + "/" + part).c_str(), 0777) != 0 && errno != EEXIST) return false;
    folder.made.insert(part);
  }
  return true;
}

}  // namespace

bool MayHoldWebFolder(const std::string& outdir) {
  struct stat status;
  const std::string name = WithoutSlashes(outdir);
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  if (stat(name.c_str(), &status) == 0) return S_ISDIR(status.st_mode) && access(name.c_str(), W_OK) == 0;
  if (errno != ENOENT) return false;
  const std::string parent = FolderOf(name);
  return stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && access(parent.c_str(), W_OK | X_OK) == 0;
}

bool WebFolderThere(const std::string& outdir) {
  struct stat status;
  return stat(WithoutSlashes(outdir).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool WebFolderReplaceable(const std::string& outdir) {
  const std::string name = WithoutSlashes(outdir);
  struct stat status;
  // WriteTerrain writes this file only after all the terrain's tiles.
  if (stat((name + "/terrain/layer.json").c_str(), &status) == 0 && S_ISREG(status.st_mode)) return true;
  DIR* folder = opendir(name.c_str());
  if (folder == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = readdir(folder))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  closedir(folder);
  return empty;
}

bool BeginWebFolder(const std::string& outdir, WebFolder& folder) {
  folder.name = WithoutSlashes(outdir);
  const size_t slash = folder.name.rfind('/');
  const std::string base = slash == std::string::npos ? folder.name : folder.name.substr(slash + 1);
  // The same parent keeps both names on one file system, which rename needs.
  std::string pattern = FolderOf(folder.name) + "/." + base + ".XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  if (mkdtemp(text.data()) == nullptr) return false;
  folder.temp = text.data();
  folder.made.clear();
  // mkdtemp's folder is the owner's alone; the pyramid is for a server.
  const mode_t mask = umask(0);
  umask(mask);
  // With a mask of 022 the folder gets 0755.
  chmod(folder.temp.c_str(), 0777 & ~mask);
  return true;
}

std::string InWebFolder(const WebFolder& folder, const std::string& relative) { return folder.temp + "/" + relative; }

bool WriteInFolder(WebFolder& folder, const std::string& relative, const std::string& bytes) {
  return MakeFolders(folder, relative) && WriteWholeFile(InWebFolder(folder, relative), bytes);
}

bool CommitWebFolder(WebFolder& folder) {
  const int fd = open(folder.temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The files reach the disk before the rename, so that a crash does not leave the new name on
  // unwritten ones.
  const bool synced = fd >= 0 && syncfs(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced) {
    // Removing the tree may change errno, which is kept for the caller.
    const int error = errno;
    AbandonWebFolder(folder);
    errno = error;
    return false;
  }
  if (rename(folder.temp.c_str(), folder.name.c_str()) == 0) {
    folder.temp.clear();
    return true;
  }
  struct stat status;
  // rename can take the place of nothing or of an empty folder; with a full one the two names are
  // exchanged in one step, so OUTDIR is at no moment missing.
  if ((errno == EEXIST || errno == ENOTEMPTY) && lstat(folder.name.c_str(), &status) == 0 &&
      S_ISDIR(status.st_mode) &&
      renameat2(AT_FDCWD, folder.temp.c_str(), AT_FDCWD, folder.name.c_str(), RENAME_EXCHANGE) == 0) {
    // The old folder now has the temporary name.
    RemoveTree(folder.temp);
    folder.temp.clear();
    return true;
  }
  const int error = errno;
  AbandonWebFolder(folder);
  errno = error;
  return false;
}

// Does nothing once temp is empty, as after a commit.
void AbandonWebFolder(WebFolder& folder) {
  if (!folder.temp.empty()) RemoveTree(folder.temp);
  folder.temp.clear();
}
