#pragma once
// DICOMDataSetParser: the system's own walk over a DICOM file's data
// elements (PS3.5 encoding, PS3.10 file format). It keeps only the
// attributes of DICOMFileInfo and finds where the pixel data begins; it does
// not decode pixels. Used by DICOMReader::GetDICOMFileInfo and by the DICOM
// series discovery.
//
// The walk opens and closes its own stream on every call and holds no state
// between calls, so any number of threads may walk files at once. Every loop
// is bounded by the file's size: a cut, lying or hostile file ends the walk
// with false, never with a read past the end or an endless loop.
#include <cstdint>
#include <string>

#include "foundation/voxels/readers/dicom/dicomfileinfo.h"
#include "misc/vfexport.h"

class DICOMInputStream;

class VOXMIRA_API DICOMDataSetParser {
 public:
  // Where the walk writes Pixel Spacing (width, height) and Slice Thickness
  // (depth) as it meets them; a null pointer is left alone.
  struct VoxelSizeTargets {
    float* width = nullptr;
    float* height = nullptr;
    float* depth = nullptr;
  };

  // Fills `info` from the file at `path`. True when the file was recognised
  // (a Part-10 file in a supported transfer syntax, or a bare implicit VR
  // little endian data set starting with group 0x0008), its pixel data was
  // located inside the file, and Columns x Rows x Number of Frames is not 0.
  // On false the record keeps what was filled so far.
  static bool Parse(const std::string& path, DICOMFileInfo& info, const VoxelSizeTargets& targets);
  static bool Parse(const std::string& path, DICOMFileInfo& info);

  // Why a walk answered false, in words for the user.
  struct Failure {
    // The file is a DICOM file (Part-10 preamble, or a bare data set that
    // starts as one) that was refused or is damaged; false when it does not
    // look like DICOM at all, so that a folder's other files can be passed
    // over quietly.
    bool isDicom = false;
    std::string reason;
  };
  static bool Parse(const std::string& path, DICOMFileInfo& info, const VoxelSizeTargets& targets,
                    Failure& failure);

  // The host byte order answers; the walk does not consult them.
  static bool IsLittleEndian() { return true; }
  static bool IsBigEndian() { return false; }

 private:
  struct Header {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    DICOM_eType type = UN;
    std::uint32_t length = 0;
  };

  static bool ReadHeaderElemStart(DICOMInputStream& stream, Header& header, bool implicit, bool bigEndian);
  static bool ParseUndefLengthSequence(DICOMInputStream& stream, bool implicit, bool bigEndian, int nesting);
  static bool GetUInt(DICOMInputStream& stream, DICOM_eType type, std::uint32_t length, bool bigEndian,
                      unsigned& value);
  static bool ReadSizedElement(DICOMInputStream& stream, std::string& value, std::uint32_t length);
  static bool SkipUnusedElement(DICOMInputStream& stream, std::uint32_t length);
  static bool ReadDataSetElement(DICOMInputStream& stream, const Header& header, DICOMFileInfo& info,
                                 const VoxelSizeTargets& targets, bool implicit, bool bigEndian,
                                 std::string& photometric, std::string& refusal);
  static bool LocatePixelData(DICOMInputStream& stream, Header header, DICOMFileInfo& info, bool implicit,
                              bool bigEndian, std::string& why);
  static bool SearchPixelData(DICOMInputStream& stream, DICOMFileInfo& info, bool implicit, bool bigEndian,
                              std::uint64_t raw);
  static bool GetFileStats(const std::string& path, std::uint64_t& size);
};
