#pragma once
// DICOMFileInfo: the handful of attributes that the DICOM reader and the
// series discovery take from one DICOM file, filled by the data-set parser
// (DICOMDataSetParser, reached through DICOMReader::GetDICOMFileInfo), and
// where the file's pixel data begins and how long it is.
//
// Strings hold the element's value bytes as they stand in the file, trailing
// spaces and NULs included.
#include <cstdint>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"

// The value representation of a data element; Implicit stands for an
// element whose VR is not written in the stream. The order is fixed: the
// header reader searches the two-letter codes in it.
enum DICOM_eType : int {
  AE = 0,
  AS,
  AT,
  CS,
  DA,
  DS,
  DT,
  FL,
  FD,
  IS,
  LO,
  LT,
  OB,
  OW,
  OF,
  PN,
  SH,
  SL,
  SQ,
  SS,
  ST,
  TM,
  UI,
  UL,
  US,
  UT,
  UN,
  Implicit,
};

class VOXMIRA_API DICOMFileInfo {
 public:
  // Used by the series discovery for every file: position 0, orientation
  // rows (1, 0, 0) and (0, 1, 0), size (0, 0, 0), aspect (0, 0, 0), strings
  // empty, no image index. Every other member keeps the defaults below
  // (series number 0 among them), so nothing is left unset.
  DICOMFileInfo();
  // The defaults of the table: size (0, 0, 1), aspect (1, 1, 1), scale 1,
  // one component, the path as the file name.
  explicit DICOMFileInfo(const std::string& path);

  // Resizes `bytes` to the data size (new bytes zero) and reads the whole
  // pixel data into it (from the inflated data set when there is one). False
  // when the file cannot be opened or holds fewer bytes than the data size from
  // the data offset on.
  bool GetData(std::vector<std::uint8_t>& bytes) const;
  // Reads `length` bytes from data offset + `offset` into the start of
  // `bytes`, which the caller has sized to at least `length`. False when the
  // file cannot be opened, the vector is too short, or the file ends first.
  bool GetData(std::vector<std::uint8_t>& bytes, unsigned length, unsigned offset) const;
  // Everything from the data offset (the JPEG 2000 start-of-codestream
  // marker) to the end of the file. False when the file cannot be opened or
  // the offset lies past its end.
  bool GetJ2kData(std::vector<std::uint8_t>& bytes) const;

  // Stores the offset and sets the data size to
  // (allocated / 8) x z x y x x x components.
  void SetOffsetToData(unsigned offset);
  unsigned GetOffsetToData() const { return m_iOffsetToData; }
  unsigned GetDataSize() const { return m_iDataSize; }

  bool m_bSigned = false;
  float m_fBias = 0.0f;
  float m_fScale = 1.0f;
  float m_fWindowWidth = 0.0f;
  float m_fWindowCenter = 0.0f;
  float m_fSliceLocation = 0.0f;
  int m_iComponentCount = 1;
  int m_iStudyID = 0;  // never filled by the walk
  int m_iSeries = 0;
  glm::vec3 m_fvPatientPosition{0.0f, 0.0f, 0.0f};
  bool m_hasPatientPosition = false;
  // Row direction cosines, then column direction cosines.
  glm::vec3 m_fvPatientOrientation[2] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
  // Columns, Rows, Number of Frames.
  glm::ivec3 m_ivSize{0, 0, 1};
  // Pixel Spacing (first value x, second y, as they stand), Slice Thickness.
  glm::vec3 m_fvfAspect{1.0f, 1.0f, 1.0f};
  float m_fsliceSpacing = 0.0f;
  int m_iAllocated = 0;
  int m_iStored = 0;
  // Whether Bits Stored was written, and High Bit (-1 when absent): a file
  // whose sample layout contradicts itself is refused, not guessed at.
  bool m_hasBitsStored = false;
  int m_iHighBit = -1;
  // Pixel Representation as written (-1 when absent): only 0 (unsigned) and
  // 1 (two's complement) have a reading.
  int m_pixelRepresentation = -1;
  int m_iPlanarConfig = 0;
  bool m_bIsBigEndian = false;
  bool m_bIsJPEGEncoded = false;
  bool m_isJ2K = false;
  std::string m_strAcquDate;
  std::string m_strAcquTime;
  std::string m_strModality;
  std::string m_strDesc;
  std::string m_strStudyID;
  std::string m_strSeriesDesc;
  std::string m_strFileName;
  int m_iImageIndex = 0;
  bool m_hasImageIndex = false;
  unsigned m_iOffsetToData = 0;
  unsigned m_iDataSize = 0;
  // Zero bytes that pad the pixel data beyond the image, by less than a
  // frame; they are not read.
  unsigned m_excessPixelBytes = 0;
  // A deflated data set inflated whole: the data offset counts from its
  // first byte, and the pixel data is read from it instead of the file.
  std::shared_ptr<const std::vector<std::uint8_t>> m_inflatedDataSet;
};
