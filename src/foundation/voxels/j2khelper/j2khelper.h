#pragma once
// JPEG 2000 frames of DICOM files: decodes one raw codestream from memory
// with OpenJPEG into the DICOM reader's plane description (one interleaved
// 8- or 16-bit buffer) and brings the file's window into the units of that
// buffer. Every failure raises std::logic_error; nothing of the library
// outlives a call, so calls on different threads do not meet.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/voxels/readers/dicom/dicomfileinfo.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "misc/vfexport.h"

typedef struct opj_image opj_image_t;

struct VOXMIRA_API J2KFrame {
  DICOMReader::Description description;
  // The value subtracted from signed samples (0 or negative).
  int shift = 0;
  // The codestream marks its samples signed where the data set's Pixel
  // Representation says unsigned, or the reverse; the data set was followed.
  bool signednessFromDataSet = false;
};

// Decodes the codestream of `length` bytes at `data`; bytes after its end
// (DICOM item and sequence delimiters) do no harm. The window values of
// `info` are rewritten into the buffer's units. Signed samples are raised by
// `shift` when one is given (a series shares one), else by the frame's own
// lowest sample; either way the shift is applied before 12-bit samples are
// widened to 16 bits. Whether samples are signed is the data set's word
// (`info.m_bSigned`): a codestream that says otherwise has its samples taken
// by their low Bits Stored bits, sign-extended for a signed data set.
// Images of more than four components are refused.
// @throw std::logic_error with the library's or one of this unit's messages.
VOXMIRA_API J2KFrame DecodeJ2KFrame(const std::uint8_t* data, std::size_t length, DICOMFileInfo& info,
                                    std::optional<int> shift = std::nullopt);

// The conversion of a decoded image; an image without components gives an
// empty description.
VOXMIRA_API J2KFrame J2KImageToDescription(const opj_image_t* image, DICOMFileInfo& info,
                                           std::optional<int> shift = std::nullopt);
