#include "exporter/gltf_extensions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/bytes.h"
#include "kit/files.h"
#include "kit/output_file.h"

namespace {

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

size_t SkipSpace(const std::string& text, size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

// Whether "name" stands somewhere as an object's key.
bool IsKey(const std::string& json, std::string_view name) {
  std::string quoted(1, '"');
  quoted.append(name).append(1, '"');
  for (size_t at = json.find(quoted); at != std::string::npos; at = json.find(quoted, at + 1)) {
    const size_t next = SkipSpace(json, at + quoted.size());
    // The colon tells a key from a value. Without this test each name would count as used through
    // its own entry in the list.
    if (next < json.size() && json[next] == ':') return true;
  }
  return false;
}

constexpr size_t kGlbHeader = 12;
constexpr size_t kGlbLength = 8;  // where the header holds the container's length
constexpr size_t kChunkHeader = 8;
constexpr uint32_t kJsonChunk = 0x4E4F534A;
constexpr uint32_t kBinChunk = 0x004E4942;
constexpr size_t kMoveBlockBytes = 1 << 20;

uint64_t FileLength(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// The container's header and the document of the open .glb; false when it
// is not one. The document is padded to a multiple of four with blanks.
bool ReadContainer(int fd, char (&head)[kGlbHeader + kChunkHeader], std::string& json) {
  const uint64_t length = FileLength(fd);
  if (ReadAllAt(fd, head, sizeof head, 0) != sizeof head || std::string_view(head, 4) != "glTF" ||
      LoadLittle32(head + 4) != 2 || LoadLittle32(head + kGlbLength) != length ||
      LoadLittle32(head + kGlbHeader + 4) != kJsonChunk)
    return false;
  const uint64_t json_size = LoadLittle32(head + kGlbHeader);
  if (json_size > length - sizeof head) return false;
  json.resize(json_size);
  return ReadAllAt(fd, json.data(), json.size(), sizeof head) == json.size();
}

// Moves the bytes of the file from from to its end up to to, a block at a
// time; to lies before from.
bool MoveUp(int fd, uint64_t from, uint64_t to, uint64_t length) {
  std::vector<char> block(kMoveBlockBytes);
  for (uint64_t done = 0; from + done < length;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(block.size(), length - from - done));
    if (ReadAllAt(fd, block.data(), count, static_cast<off_t>(from + done)) != count ||
        !WriteAllAt(fd, block.data(), count, static_cast<off_t>(to + done)))
      return false;
    done += count;
  }
  return ftruncate(fd, static_cast<off_t>(length - (from - to))) == 0;
}

bool DropInContainer(int fd) {
  char head[kGlbHeader + kChunkHeader];
  std::string json;
  if (!ReadContainer(fd, head, json)) return false;
  const uint64_t length = FileLength(fd);
  const uint64_t json_at = sizeof head, rest_at = json_at + json.size();
  while (!json.empty() && json.back() == ' ') json.pop_back();
  DropUnusedExtensions(json);
  json.append((4 - json.size() % 4) % 4, ' ');
  // Names are only ever dropped: the chunks after the document move up.
  const uint64_t new_rest_at = json_at + json.size();
  if (new_rest_at > rest_at) return false;
  if (new_rest_at < rest_at && !MoveUp(fd, rest_at, new_rest_at, length)) return false;
  StoreLittle32(head + kGlbHeader, static_cast<uint32_t>(json.size()));
  StoreLittle32(head + kGlbLength, static_cast<uint32_t>(length - (rest_at - new_rest_at)));
  return WriteAllAt(fd, json.data(), json.size(), static_cast<off_t>(json_at)) &&
         WriteAllAt(fd, head, kGlbHeader + 4, 0);
}

// Whether token comes next after blanks at at, which then moves past it.
bool Next(const std::string& json, size_t& at, std::string_view token) {
  at = SkipSpace(json, at);
  if (json.compare(at, token.size(), token) != 0) return false;
  at += token.size();
  return true;
}

// The whole number of the member whose key ends at at, which then moves
// past it; -1 for none.
int64_t NumberAt(const std::string& json, size_t& at) {
  if (!Next(json, at, ":")) return -1;
  at = SkipSpace(json, at);
  int64_t value = -1;
  const auto [end, error] = std::from_chars(json.data() + at, json.data() + json.size(), value);
  if (error != std::errc() || value < 0) return -1;
  at = static_cast<size_t>(end - json.data());
  return value;
}

// The first buffer's length, -1 for none.
int64_t BufferLength(const std::string& json) {
  const std::string_view key = "\"byteLength\"";
  const size_t buffers = json.find("\"buffers\"");
  size_t at = buffers == std::string::npos ? buffers : json.find(key, buffers);
  return at == std::string::npos ? -1 : NumberAt(json, at += key.size());
}

// The indices of every accessor of scalars: the count that stands right
// before its type, as Assimp writes them.
uint64_t ScalarCount(const std::string& json) {
  const std::string_view count = "\"count\"";
  uint64_t sum = 0;
  for (size_t at = json.find(count); at != std::string::npos; at = json.find(count, at)) {
    at += count.size();
    const int64_t value = NumberAt(json, at);
    if (value >= 0 && Next(json, at, ",") && Next(json, at, "\"type\"") && Next(json, at, ":") &&
        Next(json, at, "\"SCALAR\""))
      sum += static_cast<uint64_t>(value);
  }
  return sum;
}

bool ContainerReadsBack(int fd, size_t faces) {
  char head[kGlbHeader + kChunkHeader];
  std::string json;
  if (!ReadContainer(fd, head, json)) return false;
  const uint64_t length = FileLength(fd), bin_at = sizeof head + json.size();
  char chunk[kChunkHeader];
  if (ReadAllAt(fd, chunk, sizeof chunk, static_cast<off_t>(bin_at)) != sizeof chunk ||
      LoadLittle32(chunk + 4) != kBinChunk)
    return false;
  const uint64_t bin_length = LoadLittle32(chunk);
  const int64_t buffer = BufferLength(json);
  // The chunk is padded to a multiple of four.
  return bin_at + kChunkHeader + bin_length == length && buffer >= 0 && bin_length >= uint64_t(buffer) &&
         bin_length - uint64_t(buffer) < 4 && ScalarCount(json) == 3 * uint64_t{faces};
}

}  // namespace

void DropUnusedExtensions(std::string& json) {
  const std::string key = "\"extensionsUsed\"";
  const size_t key_at = json.find(key);
  if (key_at == std::string::npos) return;
  size_t open = SkipSpace(json, key_at + key.size());
  if (open >= json.size() || json[open] != ':') return;
  open = SkipSpace(json, open + 1);
  if (open >= json.size() || json[open] != '[') return;
  const size_t close = json.find(']', open);
  if (close == std::string::npos) return;

  std::vector<std::string> kept;
  for (size_t at = json.find('"', open); at < close;) {
    const size_t end = json.find('"', at + 1);
    // A string that runs past the bracket means that the bracket lay inside it, so nothing is
    // changed.
    if (end == std::string::npos || end > close) return;
    const std::string name = json.substr(at + 1, end - at - 1);
    if (IsKey(json, name)) kept.push_back(name);
    at = json.find('"', end + 1);
  }
  if (!kept.empty()) {
    std::string list;
    for (const std::string& name : kept) {
      if (!list.empty()) list.append(", ");
      list.append(1, '"').append(name).append(1, '"');
    }
    json.replace(open + 1, close - open - 1, list);
    return;
  }
  // The whole member goes, with the comma that joins it to a neighbour.
  size_t before = key_at;
  while (before > 0 && IsSpace(json[before - 1])) --before;
  // {"a":1,"extensionsUsed":["X"],"b":2} becomes {"a":1,"b":2}: the comma before goes and the one
  // after stays.
  if (before > 0 && json[before - 1] == ',') {
    json.erase(before - 1, close + 1 - (before - 1));
    return;
  }
  // As the first member it takes the comma after it along, or the object would begin with one.
  size_t after = SkipSpace(json, close + 1);
  if (after < json.size() && json[after] == ',') after = SkipSpace(json, after + 1);
  json.erase(key_at, after - key_at);
}

bool DropUnusedExtensionsInFile(const std::string& path, bool binary) {
  if (binary) {
    BlockFile file;
    OpenFile(file, path, kOpenReadWrite);
    if (TakeIoError() != 0) return false;
    const bool dropped = DropInContainer(file.fd);
    CloseFile(file);
    return TakeIoError() == 0 && dropped;
  }
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  DropUnusedExtensions(bytes);
  return WriteWholeFile(path, bytes);
}

bool GltfReadsBack(const std::string& path, bool binary, const std::string& bin_path, size_t faces) {
  if (!binary) {
    std::string json;
    struct stat bin;
    if (!ReadWholeFile(path, json) || stat(bin_path.c_str(), &bin) != 0) return false;
    return BufferLength(json) == bin.st_size && ScalarCount(json) == 3 * uint64_t{faces};
  }
  BlockFile file;
  OpenFile(file, path, kOpenReadOnly);
  if (TakeIoError() != 0) return false;
  const bool whole = ContainerReadsBack(file.fd, faces);
  CloseFile(file);
  return TakeIoError() == 0 && whole;
}
