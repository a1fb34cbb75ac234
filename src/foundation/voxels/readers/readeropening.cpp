/*
 * Each function creates its reader in a shared_ptr, opens it and wraps it in a DataProvider
 * without looking at any result of the open. An exception from the open leaves the function before
 * a provider exists, and the shared_ptr then destroys the reader.
 */
#include "foundation/voxels/readers/readeropening.h"

#include <memory>

#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"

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

DataProvider OpenNd2(std::string path) {
  auto reader = std::make_shared<Nd2Reader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}

DataProvider OpenDICOMs(std::vector<std::string> paths) {
  auto reader = std::make_shared<DICOMReader>();
  reader->OpenFiles(paths);
  return DataProvider(reader);
}
