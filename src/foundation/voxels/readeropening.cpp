/*
 * Opens one TIFF file, or a list of them, with a new TIFFReader and returns a DataProvider built
 * over that reader.
 */
#include "foundation/voxels/readeropening.h"

#include <memory>

#include "foundation/voxels/tiffreader.h"

DataProvider OpenTIFF(std::string path) {
  auto reader = std::make_shared<TIFFReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}

DataProvider OpenTIFFs(std::vector<std::string> paths, bool stackPerFile) {
  auto reader = std::make_shared<TIFFReader>();
  reader->OpenFiles(paths, stackPerFile);
  return DataProvider(reader);
}
