/*
 * Takes out of a glTF file's extensionsUsed list the names that stand nowhere in its JSON as a
 * key. DropUnusedExtensions edits the text in place without parsing the rest, and leaves it alone
 * if the list is not shaped as expected. DropUnusedExtensionsInFile reads the file, passes it the
 * JSON and writes the result to the same path; a .glb also gets new padding and lengths.
 */
#include "exporter/gltf_extensions.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/bytes.h"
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
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  if (!binary) {
    DropUnusedExtensions(bytes);
    return WriteWholeFile(path, bytes);
  }
  // The size is tested first, as the loads below read up to byte 20.
  if (bytes.size() < kGlbHeader + kChunkHeader || bytes.compare(0, 4, "glTF") != 0 ||
      LoadLittle32(bytes.data() + kGlbHeader + 4) != kJsonChunk)
    return false;
  const size_t json_size = LoadLittle32(bytes.data() + kGlbHeader);
  const size_t json_at = kGlbHeader + kChunkHeader;
  if (json_size > bytes.size() - json_at) return false;
  std::string json = bytes.substr(json_at, json_size);
  while (!json.empty() && json.back() == ' ') json.pop_back();
  DropUnusedExtensions(json);
  // Chunks end on a multiple of four: 13 bytes get 3 spaces, 16 get none.
  json.append((4 - json.size() % 4) % 4, ' ');
  std::string out = bytes.substr(0, json_at) + json + bytes.substr(json_at + json_size);
  // The JSON length counts the padding, and the container's length can be set only once the later
  // chunks are joined on.
  StoreLittle32(out.data() + kGlbHeader, static_cast<uint32_t>(json.size()));
  StoreLittle32(out.data() + kGlbLength, static_cast<uint32_t>(out.size()));
  return WriteWholeFile(path, out);
}
