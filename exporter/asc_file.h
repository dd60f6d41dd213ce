// An .ASC scene read from its open file through the file layer, a block at
// a time, up to the file's end or the Ctrl-Z that ends the scene.
#ifndef KOLM_EXPORTER_ASC_FILE_H_
#define KOLM_EXPORTER_ASC_FILE_H_

#include "exporter/asc_reader.h"
#include "kit/files.h"

// False when a read fails or the bytes are no whole scene; leaves no I/O
// error pending.
bool ReadAscFile(BlockFile& input, AscScene& scene);

#endif  // KOLM_EXPORTER_ASC_FILE_H_
