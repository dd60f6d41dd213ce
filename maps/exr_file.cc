#include "maps/exr_file.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "kit/ordered_work.h"

// OpenEXR compresses the blocks of one writePixels on its threads: rows are
// gathered until there are enough for every thread.
constexpr size_t kGatheredSamples = size_t{4} << 20;

struct ExrWriter {
  Imf::OutputFile file;
  int width;
  int next_row = 0;  // the first row gathered
  std::vector<float> gathered;
};

namespace {

void WriteGathered(ExrWriter& writer) {
  const size_t width = static_cast<size_t>(writer.width);
  const int rows = static_cast<int>(writer.gathered.size() / width);
  if (rows == 0) return;
  // The slice is addressed by the file's own rows: its base lies that many
  // rows before the gathered ones.
  const char* const base = reinterpret_cast<const char*>(writer.gathered.data()) -
                           sizeof(float) * width * static_cast<size_t>(writer.next_row);
  Imf::FrameBuffer frame;
  frame.insert("Y", Imf::Slice(Imf::FLOAT, const_cast<char*>(base), sizeof(float), sizeof(float) * width));
  writer.file.setFrameBuffer(frame);
  writer.file.writePixels(rows);
  writer.next_row += rows;
  writer.gathered.clear();
}

}  // namespace

void ExrWriterDeleter::operator()(ExrWriter* writer) const {
  try {
    delete writer;
  } catch (const std::exception&) {
  }
}

void UseExrThreads(int threads) {
  // OpenEXR starts its threads here.
  const sigset_t saved = BlockSignalsOfNewThreads();
  // Threads the system will not start mean OpenEXR works on this one.
  try {
    Imf::setGlobalThreadCount(threads > 1 ? threads : 0);
  } catch (const std::exception&) {
    Imf::setGlobalThreadCount(0);
  }
  RestoreSignals(saved);
}

ExrOutput BeginExr(const std::string& name, int width, int height, int threads) {
  try {
    UseExrThreads(threads);
    Imf::Header header(width, height);
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    header.compression() = Imf::ZIP_COMPRESSION;
    ExrOutput output(new ExrWriter{Imf::OutputFile(name.c_str(), header), width, 0, {}});
    output->gathered.reserve(std::max(kGatheredSamples, static_cast<size_t>(width)));
    return output;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool WriteExrRows(ExrWriter& writer, const float* heights, int rows) {
  try {
    writer.gathered.insert(writer.gathered.end(), heights,
                           heights + static_cast<size_t>(writer.width) * static_cast<size_t>(rows));
    if (writer.gathered.size() >= kGatheredSamples) WriteGathered(writer);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool EndExr(ExrOutput& output, const std::string& name) {
  try {
    WriteGathered(*output);
    output.reset();
    // The file's closing writes (its table of line offsets) fail silently:
    // the file is read back for them.
    Imf::InputFile written(name.c_str());
    return written.isComplete();
  } catch (const std::exception&) {
    return false;
  }
}
