#include "seriesopening.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/dicom/dicomdatasetparser.h"
#include "foundation/voxels/readers/dicom/dicomfileinfo.h"
#include "foundation/voxels/series/directorydescription.h"
#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "foundation/voxels/readers/nifti/niftireader.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"

namespace VoxmiraTool {
namespace {

const char* TypeName(DirectoryDescription::FileType type) {
  switch (type) {
    case DirectoryDescription::Imaris: return "Imaris";
    case DirectoryDescription::DICOM: return "DICOM";
    case DirectoryDescription::TIFF: return "TIFF";
    case DirectoryDescription::PNG: return "PNG";
    case DirectoryDescription::JPEG: return "JPEG";
    case DirectoryDescription::BMP: return "BMP";
    case DirectoryDescription::VSI: return "VSI";
    case DirectoryDescription::OIR: return "OIR";
    case DirectoryDescription::ND2: return "ND2";
    case DirectoryDescription::CZI: return "CZI";
    case DirectoryDescription::LIF: return "LIF";
    case DirectoryDescription::SLD: return "SLD";
    case DirectoryDescription::ZARR: return "Zarr";
    case DirectoryDescription::NIFTI: return "NIfTI";
    case DirectoryDescription::TCF: return "TCF";
    default: return "unknown";
  }
}

// OpenNIFTI, OpenCZI, OpenLIF, OpenZarr, OpenOlympus and Open3i hand back a provider even for a
// file their reader refused; a converter must stop there instead of writing zero
// planes.
template <typename Reader>
DataProvider OpenOrExplain(const std::string& path, const char* otherwise) {
  auto reader = std::make_shared<Reader>();
  if (!reader->OpenFile(path)) {
    const std::string reason = ReaderRefusal::Reason();
    throw std::runtime_error(reason.empty() ? std::string(otherwise) : reason);
  }
  return DataProvider(reader);
}

// OpenTCF gives no provider for a refused file or a cancelled question.
DataProvider OpenTCFOrExplain(const std::string& path) {
  DataProvider provider = OpenTCF(path);
  if (!provider.Valid()) {
    const std::string reason = ReaderRefusal::Reason();
    throw std::runtime_error(reason.empty() ? "no image kind of the TCF file was chosen" : reason);
  }
  return provider;
}

// Olympus files deliver only the included channels: every enabled one is
// included before anything is read.
DataProvider OpenOlympusOrExplain(const std::string& path, std::vector<std::string>& warnings) {
  DataProvider provider = OpenOrExplain<OlympusReader>(path, "the Olympus file cannot be read");
  const int enabled = static_cast<int>(provider.GetChannelNames().size());
  const int kept = enabled < 4 ? enabled : 4;
  if (enabled > kept) {
    warnings.push_back("the Olympus file holds " + std::to_string(enabled) + " channels; the first " +
                       std::to_string(kept) + " are converted");
  }
  std::vector<int> included;
  for (int channel = 0; channel < kept; ++channel) included.push_back(channel);
  provider.SetIncludedChannels(included);
  return provider;
}

// A SlideBook file converts its first capture, as the command socket does.
DataProvider OpenSlideBookOrExplain(const std::string& path, std::vector<std::string>& warnings) {
  DataProvider provider = OpenOrExplain<IIIReader>(path, "the SlideBook file cannot be read");
  const int captures = provider.GetVolumeCount();
  if (captures > 1) {
    warnings.push_back("the SlideBook file holds " + std::to_string(captures) + " captures; capture 0 is converted");
  }
  provider.SetSelectedVolume(0);
  return provider;
}

DataProvider OpenByType(DirectoryDescription::FileType type, const std::string& reference,
                        const std::vector<std::string>& files, std::vector<std::string>& warnings) {
  switch (type) {
    case DirectoryDescription::TIFF:
      return files.size() == 1 ? OpenTIFF(files.front()) : OpenTIFFs(files, /*stackPerFile=*/false);
    case DirectoryDescription::DICOM:
      return OpenDICOMs(files);
    case DirectoryDescription::ND2:
      return OpenNd2(reference);
    case DirectoryDescription::PNG:
      return OpenPNGs(files);
    case DirectoryDescription::JPEG:
      return OpenJPEGs(files);
    case DirectoryDescription::BMP:
      return OpenBMPs(files);
    case DirectoryDescription::NIFTI:
      return OpenOrExplain<NIFTIReader>(reference,
                                        "the NIfTI file cannot be read or its sample type is not supported");
    case DirectoryDescription::CZI:
      return OpenOrExplain<CZIReader>(reference, "the CZI file cannot be read");
    case DirectoryDescription::LIF:
      return OpenOrExplain<LIFReader>(reference, "the LIF file cannot be read");
    case DirectoryDescription::ZARR:
      return OpenOrExplain<ZarrReader>(reference, "the Zarr store cannot be read");
    case DirectoryDescription::TCF:
      return OpenTCFOrExplain(reference);
    case DirectoryDescription::OIR:
    case DirectoryDescription::VSI:
      return OpenOlympusOrExplain(reference, warnings);
    case DirectoryDescription::SLD:
      return OpenSlideBookOrExplain(reference, warnings);
    case DirectoryDescription::Imaris:
      // A refused file gives a provider of size 0 and notes its reason.
      return OpenHDF5(reference);
    default:
      return DataProvider();
  }
}

// Why the series discovery found no type for a file: only DICOM is probed
// by content (a name ending in .dcm or without an extension), every other
// type is told by the name's extension.
std::string WhyNoKnownType(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::string lowered = extension;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == ".nd2") return "the ND2 library cannot open it";
  if (!lowered.empty() && lowered != ".dcm") {
    return "its extension " + extension + " is none of an image type this system reads";
  }
  DICOMFileInfo info;
  DICOMDataSetParser::Failure failure;
  DICOMDataSetParser::Parse(path, info, DICOMDataSetParser::VoxelSizeTargets(), failure);
  return failure.reason.empty() ? "it does not start like a DICOM file" : failure.reason;
}

// A reader that opened without complaint can still describe nothing (an
// unreadable DICOM series opens as an empty reader).
bool DescribesAVolume(const DataProvider& input) {
  if (!input.Valid()) return false;
  const glm::ivec3 size = input.GetSize();
  return size.x > 0 && size.y > 0 && size.z > 0 && input.GetFrameCount() > 0;
}

}  // namespace

OpenedSeries OpenSeriesOfFile(const std::string& path) {
  OpenedSeries opened;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    opened.error = std::filesystem::is_directory(path, error)
                       ? path + " is a folder: give one image file of the series"
                       : "no such file: " + path;
    return opened;
  }
  // A reader refuses with an empty result and says why in the log; the
  // reason it noted goes on the user's line.
  ReaderRefusal::Clear();
  try {
    DirectoryDescription description;
    description.InspectByReferenceFile(path);
    const DirectoryDescription::FileType type = description.GetFileType();
    opened.typeName = TypeName(type);
    // A slice that cannot be read must not be closed up in silence: the
    // volume would be short and its spacing wrong. What discovery left out
    // is told before the type is judged, so that a series it emptied names
    // the file and the disagreement, not a type the reference never lacked.
    const std::vector<DirectoryDescription::LeftOutFile>& leftOutFiles = description.GetLeftOutFiles();
    for (const DirectoryDescription::LeftOutFile& leftOut : leftOutFiles) {
      if (leftOut.inSeries) {
        opened.error = "a slice of the series of " + path + " cannot be read: " + leftOut.path + ": " +
                       leftOut.reason;
        return opened;
      }
      opened.warnings.push_back("left out " + leftOut.path + ": " + leftOut.reason);
    }
    if (type == DirectoryDescription::Invalid || type == DirectoryDescription::Null) {
      // A file of a known kind that its reader refuses says why.
      const std::string reason = ReaderRefusal::Reason();
      if (!reason.empty()) {
        opened.error = "cannot read " + path + ": " + reason;
      } else if (!leftOutFiles.empty()) {
        opened.error = "no slice of the series of " + path + " is left to convert: " + leftOutFiles.front().path +
                       ": " + leftOutFiles.front().reason;
      } else {
        opened.error = "not an image file of a known type: " + path + ": " + WhyNoKnownType(path);
      }
      return opened;
    }
    const std::vector<std::string> files = description.GetFileList();
    opened.fileCount = files.size();
    if (files.empty()) {
      opened.error = "no image series found for " + path;
      return opened;
    }
    opened.input = OpenByType(type, path, files, opened.warnings);
    if (!opened.input.Valid()) {
      opened.error = ReaderRefusal::WithReason(std::string(opened.typeName) +
                                               " files cannot be converted by this build: " + path);
      return opened;
    }
  } catch (const TIFFReader::TIFFException<0>& e) {
    opened.error = ReaderRefusal::WithReason("cannot open the TIFF file " + path + ": " + e.GetMessage());
  } catch (const TIFFReader::TIFFException<4>& e) {
    opened.error = "unsupported TIFF file " + path + ": " + e.GetMessage();
  } catch (const std::exception& e) {
    opened.error = ReaderRefusal::WithReason("cannot read the series of " + path + ": " + e.what());
  }
  if (opened.error.empty() && !DescribesAVolume(opened.input)) {
    opened.error = ReaderRefusal::WithReason("the series of " + path + " holds no readable image");
  }
  if (!opened.error.empty()) opened.input = DataProvider();
  return opened;
}

}  // namespace VoxmiraTool
