// Small fixtures that several tests share, and the table of the tools that
// the shared tables run.
#ifndef KOLM_TESTS_FIXTURES_H_
#define KOLM_TESTS_FIXTURES_H_

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

// The overwrite prompt for an existing output, up to the echoed key.
inline std::string Prompt(const std::string& name) {
  return "File \"" + name + "\" already exist! Rewrite? [y/n] ";
}

inline std::string Line(const std::string& text) { return text + "\r\n"; }

// A whole height map of 320 x 200 bytes, of levels 0 to 250.
inline std::string HeightMap() {
  std::string map(64000, '\0');
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<char>((i * 7 + i / 320 * 13) % 251);
  return map;
}

// A scene in kolmmesh's own lines: nx by ny vertices, stepx and stepy apart,
// vertex (c, r) at height z(c, r), two faces for each cell.
inline std::string GridScene(int nx, int ny, int stepx, int stepy,
                             const std::function<int(int c, int r)>& z) {
  const int faces = nx >= 1 && ny >= 1 ? 2 * (nx - 1) * (ny - 1) : 0;
  std::string s = Line("Ambient light color: Red=0.3 Green=0.3 Blue=0.3") + Line("") +
                  Line("Named object: \"Surface01\"") +
                  Line("Tri-mesh, Vertices:" + std::to_string(nx * ny) +
                       " Faces:" + std::to_string(faces)) +
                  Line("Vertex list:");
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c)
      s += Line("Vertex " + std::to_string(r * nx + c) + ": X:" + std::to_string(c * stepx) +
                " Y:" + std::to_string(r * stepy) + " Z:" + std::to_string(z(c, r)));
  s += Line("Face list:");
  int number = 0;
  auto face = [&s, &number](int a, int b, int c) {
    s += Line("Face " + std::to_string(number++) + ": A:" + std::to_string(a) +
              " B:" + std::to_string(b) + " C:" + std::to_string(c) + " AB:1 BC:0 CA:1");
  };
  for (int r = 0; r + 1 < ny; ++r)
    for (int c = 0; c + 1 < nx; ++c) {
      const int v = r * nx + c;
      face(v, v + 1, v + nx);
      face(v + nx + 1, v + nx, v + 1);
    }
  return s;
}

// The scene of a 6 x 4 buffer holding the bytes 0 to 23, sampled with steps
// of 2: three columns and two rows of vertices, four faces.
inline constexpr char kWorkedExampleScene[] =
    "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n"
    "\r\n"
    "Named object: \"Surface01\"\r\n"
    "Tri-mesh, Vertices:6 Faces:4\r\n"
    "Vertex list:\r\n"
    "Vertex 0: X:0 Y:0 Z:0\r\n"
    "Vertex 1: X:2 Y:0 Z:2\r\n"
    "Vertex 2: X:4 Y:0 Z:4\r\n"
    "Vertex 3: X:0 Y:2 Z:12\r\n"
    "Vertex 4: X:2 Y:2 Z:14\r\n"
    "Vertex 5: X:4 Y:2 Z:16\r\n"
    "Face list:\r\n"
    "Face 0: A:0 B:1 C:3 AB:1 BC:0 CA:1\r\n"
    "Face 1: A:4 B:3 C:1 AB:1 BC:0 CA:1\r\n"
    "Face 2: A:1 B:2 C:4 AB:1 BC:0 CA:1\r\n"
    "Face 3: A:5 B:4 C:2 AB:1 BC:0 CA:1\r\n";

// What a write that fails part way leaves at the output's name: the bytes
// that got there (the family's model), or the old file.
enum class CutWrite { kWhatGotThere, kTheOldFile };

// A tool's numbers spelled another way: the row's name, the arguments after
// the output, and the message, or null where the run is the clean one.
struct Spelling {
  const char* name = nullptr;
  std::vector<std::string> numbers = {};
  const char* message = nullptr;
};

// A tool as the shared tables hold it: a clean run in a folder that holds its
// input, and what the tool says and leaves where a run goes otherwise.
struct Tool {
  const char* name = nullptr;
  const char* input = nullptr;  // null: the tool reads no file
  std::string content = {};     // the input's bytes
  const char* output = nullptr;
  std::vector<std::string> args = {};  // the clean run, on input and output
  const char* read_error = nullptr;    // an input that ends too soon
  const char* write_error = nullptr;
  bool output_last = false;             // GNU options first, the output last
  const char* format_ending = nullptr;  // where the output's ending names its format
  CutWrite cut_write = CutWrite::kWhatGotThere;
  const char* short_write_error = nullptr;  // some bytes written, where it is not write_error
  bool counts_while_writing = false;        // its counts show before a write error
  bool regular_files_only = false;          // a device is no output for it
  const char* threads_option = nullptr;            // the option for its worker threads
  std::vector<std::string> needs_more_memory = {};  // a run that 60 MiB cannot hold
  const char* usage_title = nullptr;                // the usage's first line, where it fits a screen
  std::vector<std::string> fatal_args = {};         // a run that ends in Fatal
  const char* fatal_message = nullptr;
  std::vector<Spelling> spellings = {};
};

// Every tool of the family, one entry each.
inline const std::vector<Tool>& Tools() {
  static const std::vector<Tool> tools = [] {
    const std::string zeros(4094, '0');
    return std::vector<Tool>{
        {.name = "kolmmake",
         .output = "out.klm",
         .args = {"out.klm", "20", "6", "128"},
         .write_error = "Error writing output file!",
         .short_write_error = "Disk full!",
         .usage_title = "Kolm Generator, written by the kolm authors",
         .fatal_args = {"out.klm", "20", "abc", "128"},
         .fatal_message = "[random_seed] parameter error!",
         .spellings = {{"HugeNumber", {"99999999999", "6", "128"}, "[roughness] parameter error!"},
                       {"NumberBeyond32Bits", {"20", "6", "4294967424"}, "[max_height] parameter error!"},
                       {"HugeHexadecimal", {"$100000014", "6", "128"}, "[roughness] parameter error!"},
                       {"Hexadecimal", {"$14", "$6", "$80"}, nullptr},
                       {"CStyleHexadecimal", {"0x14", "6", "128"}, "[roughness] parameter error!"},
                       {"PlusSigns", {"+20", "+6", "+128"}, nullptr},
                       {"MinusSign", {"-20", "6", "128"}, "[roughness] parameter error!"},
                       {"NegativeSeedKeepsItsLow16Bits", {"20", "-65530", "128"}, nullptr},
                       {"HighBytesInANumber", {"20", "6\xb6", "128"}, "[random_seed] parameter error!"},
                       {"FourKiBNumber", {zeros + "20", "6", "128"}, nullptr},
                       {"FourKiBOfNines", {"20", std::string(4096, '9'), "128"}, "[random_seed] parameter error!"}}},
        {.name = "kolmsoft",
         .input = "in.klm",
         .content = HeightMap(),
         .output = "out.klm",
         .args = {"in.klm", "out.klm"},
         .read_error = "Error reading input file",
         .write_error = "Error writing output file",
         .usage_title = "Kolm Smoother v1.0",
         .fatal_args = {"missing.klm", "out.klm"},
         .fatal_message = "Error opening input file!"},
        {.name = "kolmmesh",
         .input = "in.klm",
         .content = HeightMap(),
         .output = "out.asc",
         .args = {"in.klm", "out.asc", "319", "199", "20", "20"},
         .read_error = "Error reading input file!",
         .write_error = "Error writing output file!",
         .counts_while_writing = true,
         .usage_title = "Kolm TO .ASC-Format Converter v1.0",
         .fatal_args = {"in.klm", "out.asc", "319", "199", "1", "10"},
         .fatal_message = "[StepX] parameter error!",
         .spellings = {{"HugeNumber", {"99999999999", "199", "20", "20"}, "[SizeX] parameter error!"},
                       {"NumberBeyond32Bits", {"319", "199", "20", "4294967316"}, "[StepY] parameter error!"},
                       {"HugeHexadecimal", {"319", "$1000000C7", "20", "20"}, "[SizeY] parameter error!"},
                       {"Hexadecimal", {"$13F", "$c7", "$14", "$14"}, nullptr},
                       {"CStyleHexadecimal", {"319", "199", "0x14", "20"}, "[StepX] parameter error!"},
                       {"PlusSigns", {"+319", "+199", "+20", "+20"}, nullptr},
                       {"MinusSign", {"-319", "199", "20", "20"}, "[SizeX] parameter error!"},
                       {"HighBytesInANumber", {"319", "199", "2\xb0", "20"}, "[StepX] parameter error!"},
                       {"FourKiBNumber", {"319", "199", "20", zeros + "20"}, nullptr},
                       {"FourKiBOfNines", {std::string(4096, '9'), "199", "20", "20"}, "[SizeX] parameter error!"}}},
        {.name = "kolmview",
         .input = "in.klm",
         .content = HeightMap(),
         .output = "out.png",
         .args = {"in.klm", "out.png", "gray", "1"},
         .read_error = "Error reading input file!",
         .write_error = "Error writing output file!",
         .cut_write = CutWrite::kTheOldFile,
         .usage_title = "Kolm Viewer v1.0",
         .fatal_args = {"in.klm", "out.png", "contour", "1"},
         .fatal_message = "[style] parameter error!",
         .spellings = {{"HugeNumber", {"gray", "99999999999"}, "[scale] parameter error!"},
                       {"NumberBeyond32Bits", {"gray", "4294967297"}, "[scale] parameter error!"},
                       {"Hexadecimal", {"gray", "$1"}, nullptr},
                       {"CStyleHexadecimal", {"gray", "0x1"}, "[scale] parameter error!"},
                       {"PlusSigns", {"gray", "+1"}, nullptr},
                       {"MinusSign", {"gray", "-1"}, "[scale] parameter error!"},
                       {"HighBytesInAWord", {"gr\xe4y", "1"}, "[style] parameter error!"},
                       {"FourKiBNumber", {"gray", zeros + "01"}, nullptr},
                       {"FourKiBWord", {std::string(4096, 'g'), "1"}, "[style] parameter error!"}}},
        {.name = "kolmexport",
         .input = "in.asc",
         .content = kWorkedExampleScene,
         .output = "out.stl",
         .args = {"in.asc", "out.stl", "stl"},
         .read_error = "Error reading input file!",
         .write_error = "Error writing output file!",
         .cut_write = CutWrite::kTheOldFile,
         .regular_files_only = true,
         .usage_title = "Kolm Exporter v1.0",
         .fatal_args = {"in.asc", "out.stl", "nosuch"},
         .fatal_message = "[format] parameter error!",
         .spellings = {{"HugeNumber", {"99999999999"}, "[format] parameter error!"},
                       {"HighBytesInAWord", {"st\xecl"}, "[format] parameter error!"},
                       {"UpperCaseWord", {"STL"}, nullptr},
                       {"FourKiBWord", {std::string(4096, 's')}, "[format] parameter error!"}}},
        {.name = "kolmworld",
         .output = "out.r16",
         .args = {"--size", "33x33", "out.r16"},
         .write_error = "Error writing output file!",
         .output_last = true,
         .format_ending = ".r16",
         .cut_write = CutWrite::kTheOldFile,
         .threads_option = "--threads",
         .needs_more_memory = {"--method", "midpoint", "--size", "8193x8193", "out.r16"},
         // Its usage is a screen and more: kolmworld_test holds it.
         .fatal_args = {"--size", "1x5", "out.r16"},
         .fatal_message = "[size] parameter error!"},
        {.name = "kolmerode",
         .input = "in.klm",
         .content = HeightMap(),
         .output = "out.klm",
         .args = {"in.klm", "out.klm"},
         .read_error = "Error reading input file!",
         .write_error = "Error writing output file!",
         .output_last = true,
         .format_ending = ".klm",
         .cut_write = CutWrite::kTheOldFile,
         .threads_option = "--threads",
         // Its usage is a screen and more: kolmerode_test holds it.
         .fatal_args = {"--droplets", "101", "in.klm", "out.klm"},
         .fatal_message = "[droplets] parameter error!"},
    };
  }();
  return tools;
}

// Where the output's name stands among the clean run's arguments.
inline size_t OutputArg(const Tool& tool) {
  if (tool.output_last) return tool.args.size() - 1;
  return tool.input != nullptr ? 1 : 0;
}

// The tools of the table that a case applies to.
inline std::vector<const Tool*> ToolsWhere(const std::function<bool(const Tool&)>& applies) {
  std::vector<const Tool*> chosen;
  for (const Tool& tool : Tools())
    if (applies(tool)) chosen.push_back(&tool);
  return chosen;
}

// A file by device and inode, to tell that a run kept the same file.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

inline FileId IdOf(const std::string& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return {info.st_dev, info.st_ino};
}

#endif  // KOLM_TESTS_FIXTURES_H_
