#pragma once
// DICOMJPEGDecoder: the JPEG transfer syntaxes of DICOM (baseline,
// extended, lossless) decoded through DCMTK's codecs, in memory: no file is
// written anywhere. The decoders are registered once per process, by the
// first caller, under a lock.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/readers/dicom/dicomfileinfo.h"

class DICOMJPEGDecoder {
 public:
  // Registers DCMTK's JPEG decoders with their default options; later calls
  // do nothing until CleanupCodecs.
  static void RegisterCodecs();
  // Must not overlap a decode on another thread.
  static void CleanupCodecs();

  // Decodes the file's pixel data (every frame) into `bytes` as explicit VR
  // little endian holds it, and refreshes the record's geometry, sample
  // format and transfer-syntax flags from the decoded data set. False (and
  // logged) when DCMTK cannot load or decode the file.
  static bool Decode(const std::string& path, DICOMFileInfo& info, std::vector<std::uint8_t>& bytes);
};
