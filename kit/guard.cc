/*
 * Opens a tool's input and output so that no existing file is replaced unasked, and so that an
 * output that is also the input survives until it has been read. OpenFiles comes first and creates
 * the output at once, unless it is the input. In that case ReadInput creates it after the read, so
 * that one call has to fetch all the input that is needed.
 */
#include "kit/guard.h"

#include <sys/stat.h>

#include <cerrno>

#include "kit/console.h"
#include "kit/fatal.h"
#include "kit/format.h"
#include "kit/keyboard.h"
#include "kit/output_file.h"

bool FileExists(const std::string& name) {
  const uint16_t code = ProbeOpen(name, kOpenReadOnly);
  // EACCES leaves open whether the file is there but unreadable, so stat decides. A directory
  // counts as absent: no question is asked, and creating the output then fails.
  if (code != EACCES) return code == 0;
  struct stat info;
  return stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool AskOverwrite(const std::string& name) {
  for (;;) {
    PrepareKey();
    WriteText(Console, "File \"", 0);
    WriteText(Console, name, 0);
    WriteText(Console, "\" already exist! Rewrite? [y/n] ", 0);
    const uint8_t key = GetKey();
    // The end of the keyboard input counts as a no, so nothing is overwritten without an answer.
    if (KeyboardAtEnd()) {
      WriteLineEnd(Console);
      return false;
    }
    // Back from a stop, the prompt is shown again where the cursor now is.
    if (KeyboardResumed()) {
      WriteChar(Console, 13, 0);
      continue;
    }
    WriteChar(Console, key, 0);
    WriteLineEnd(Console);
    if (key == 'Y' || key == 'y') return true;
    // Any other key asks again.
    if (key == 'N' || key == 'n') return false;
  }
}

void OpenInput(BlockFile& input, const std::string& name) {
  OpenFile(input, name, kOpenReadOnly);
  FatalOnIoError("Error opening input file!");
}

void GuardOutput(const std::string& name) {
  // A no ends the tool with the failure code and an empty message.
  if (FileExists(name) && !AskOverwrite(name)) Fatal("");
}

void GuardOutputs(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    GuardOutput(name);
    if (!MayReplace(name)) Fatal("Error opening output file!");
  }
}

bool GuardOutput(const std::string& name, const BlockFile& input) {
  GuardOutput(name);
  if (!IsSameFile(input, name)) return false;
  // The output is created only after the read, so a file that cannot be written is refused here,
  // before that work.
  if (!CanWriteFile(name)) Fatal("Error opening output file!");
  return true;
}

void CreateOutput(BlockFile& output, const std::string& name) {
  CreateFile(output, name);
  FatalOnIoError("Error opening output file!");
}

void CreateOutput(TextFile& output, const std::string& name) {
  CreateTextFile(output, name);
  FatalOnIoError("Error opening output file!");
}

template <class Output>
void OpenFiles(ToolFiles<Output>& files, const std::string& input_name,
               const std::string& output_name) {
  files.output_name = output_name;
  // The input is opened first because GuardOutput compares the output's name with the open file.
  OpenInput(files.input, input_name);
  files.output_is_input = GuardOutput(output_name, files.input);
  if (!files.output_is_input) CreateOutput(files.output, output_name);
}

template <class Output>
void ReadInput(ToolFiles<Output>& files, void* buffer, size_t count, std::string_view message) {
  // Without a transferred count a short read is an error too: 60 bytes where 100 are asked for end
  // the tool here, before the creation below could empty the file.
  BlockRead(files.input, buffer, count);
  FatalOnIoError(message);
  if (files.output_is_input) CreateOutput(files.output, files.output_name);
}

// The template bodies are in this file, so an output type other than these two needs its own
// instantiations here.
template void OpenFiles(ToolFiles<BlockFile>&, const std::string&, const std::string&);
template void OpenFiles(ToolFiles<TextFile>&, const std::string&, const std::string&);
template void ReadInput(ToolFiles<BlockFile>&, void*, size_t, std::string_view);
template void ReadInput(ToolFiles<TextFile>&, void*, size_t, std::string_view);
