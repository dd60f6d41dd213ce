// The folder a web pyramid is written into: made under a temporary name
// beside OUTDIR and put in its place whole once every file is written, so
// that a run that fails, a break or a second writer leave the old folder
// (or none) as it was.
#ifndef KOLM_WEB_WEB_FOLDER_H_
#define KOLM_WEB_WEB_FOLDER_H_

#include <string>
#include <string_view>
#include <unordered_set>

struct WebFolder {
  std::string name;  // OUTDIR, as the user named it
  std::string temp;  // the folder written
  std::unordered_set<std::string> made;  // the folders made inside it
};

// Whether OUTDIR may be written: a folder that is there, or a name that no
// file has yet in a folder that is there; never ".", ".." or "/".
bool MayHoldWebFolder(const std::string& outdir);

// Whether OUTDIR is a folder that is there.
bool WebFolderThere(const std::string& outdir);

// Whether a folder that is there may be replaced by a pyramid: an empty
// one, or one that a run wrote (it holds terrain/layer.json), so that a
// folder of other files is never removed for a yes to the prompt.
bool WebFolderReplaceable(const std::string& outdir);

// Makes the temporary folder beside outdir; false with errno set.
bool BeginWebFolder(const std::string& outdir, WebFolder& folder);

// Writes bytes as the file of that relative name ("terrain/0/0/0.terrain")
// in the folder, making the folders on its way; false when any of it fails.
bool WriteInFolder(WebFolder& folder, const std::string& relative, const std::string& bytes);

// The folder's full name of a relative name, for a writer of its own.
std::string InWebFolder(const WebFolder& folder, const std::string& relative);

// Flushes the folder to the disk and puts it in OUTDIR's place; the old
// folder there is removed. False with errno set when it cannot be put
// there: OUTDIR then keeps what it had, and the temporary folder is gone.
bool CommitWebFolder(WebFolder& folder);

// Removes the temporary folder and all in it.
void AbandonWebFolder(WebFolder& folder);

#endif  // KOLM_WEB_WEB_FOLDER_H_
