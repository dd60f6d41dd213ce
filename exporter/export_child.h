// The export's own writing: Assimp ends the program on some failures (a
// failed check, a write through the null pointer of an allocation that
// failed), so the export and its read-back run in a child process of the
// tool (StartChild), which ends with _exit(WriteExport(...)); the tool
// reads the child's end as an ExportEnd.
#ifndef KOLM_EXPORTER_EXPORT_CHILD_H_
#define KOLM_EXPORTER_EXPORT_CHILD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "exporter/asc_reader.h"
#include "exporter/export_formats.h"
#include "exporter/export_outputs.h"
#include "kit/child_process.h"

// How the export ended; in the child, its exit code.
enum class ExportEnd : uint8_t { kDone = 0, kWriteFailed = 1, kOutOfMemory = 2 };

std::string_view ExportEndMessage(ExportEnd end);

// The scene written into the output's temporary folder as the format, with
// the picture (PNG bytes; empty for none), and read back. The picture of a
// map's mesh is clamped at its edges, which are the map's edge samples.
ExportEnd WriteExport(const AscScene& scene, const ExportFormat& format, const std::string& texture, bool clamped,
                      const ExportOutput& output);

// The export's end from its child's: a child that did not exit with one of
// the export's ends failed to write.
ExportEnd ExportEndOf(ChildEnd end);

#endif  // KOLM_EXPORTER_EXPORT_CHILD_H_
