#include "foundation/voxels/series/directorydescription.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <regex>
#include <system_error>
#include <utility>

#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "foundation/voxels/series/directorydescriptionpatterns.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/wildcmp.h"

namespace fs = std::filesystem;

std::vector<int> DirectoryDescription::FileKeyCombo::keyPosOrder;

namespace {

// Guards keyPosOrder, which every description shares: GetFileList publishes
// its order there, and a comparison through operator< reads it, from any
// thread.
std::mutex& SortMutex() {
  static std::mutex mutex;
  return mutex;
}

// The errors that mean "there is nothing at this path" rather than "the
// path could not be examined".
bool IsAbsenceError(const std::error_code& error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category()) return false;
  switch (error.value()) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return true;
    default:
      return false;
  }
}

// False when the reference is absent; other failures of the status query
// reach the caller.
// The DICOM file format's mark: "DICM" after the 128-byte preamble. Archives
// and their retrieves name files freely ("CT.1.2.840...", whose last UID
// part reads as an extension), so a file of no known extension that carries
// it is DICOM.
bool HasDicomPreamble(const VF::Path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char mark[4] = {};
  const bool read = std::fseek(file, 128, SEEK_SET) == 0 && std::fread(mark, 1, 4, file) == 4;
  std::fclose(file);
  return read && std::equal(mark, mark + 4, "DICM");
}

bool ReferenceIsPresent(const VF::Path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return false;
  if (!error) return true;
  if (IsAbsenceError(error)) return false;
  throw fs::filesystem_error("Cannot query the reference file", path, error);
}

// The name from its last dot on; a name without a dot has none.
std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The numbers of a name from left to right, as text.
std::vector<std::string> DigitRuns(const std::string& name) {
  std::vector<std::string> runs;
  std::size_t i = 0;
  while (i < name.size()) {
    if (!DescriptionPatterns::IsDigit(name[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < name.size() && DescriptionPatterns::IsDigit(name[end])) ++end;
    runs.push_back(name.substr(i, end - i));
    i = end;
  }
  return runs;
}

// Types whose extension alone decides; DICOM and ND2 are confirmed by a probe
// and are not in this table.
DirectoryDescription::FileType TypeOfExtension(const std::string& lowered) {
  using T = DirectoryDescription;
  if (lowered == ".vsi") return T::VSI;
  if (lowered == ".oir") return T::OIR;
  if (lowered == ".czi") return T::CZI;
  if (lowered == ".lif") return T::LIF;
  if (lowered == ".sld" || lowered == ".sldy") return T::SLD;
  if (lowered == ".zattrs") return T::ZARR;
  if (lowered == ".bmp") return T::BMP;
  if (lowered == ".nii" || lowered == ".hdr") return T::NIFTI;
  if (lowered == ".tcf") return T::TCF;
  return T::Invalid;
}

// Position by position along `order`, as FileKeyCombo::operator< documents.
bool KeysPrecede(const DirectoryDescription::FileKeyCombo& a, const DirectoryDescription::FileKeyCombo& b,
                 const std::vector<int>& order) {
  for (const int position : order) {
    if (position < 0) continue;
    const auto index = static_cast<std::size_t>(position);
    if (index >= a.keyValues.size() || index >= b.keyValues.size()) continue;
    const std::string& mine = a.keyValues[index];
    const std::string& theirs = b.keyValues[index];
    if (mine == theirs) continue;
    const int myValue = std::stoi(mine);
    const int theirValue = std::stoi(theirs);
    if (myValue != theirValue) return myValue < theirValue;
  }
  return false;
}

}  // namespace

bool DirectoryDescription::FileKeyCombo::operator<(const FileKeyCombo& other) const {
  std::lock_guard<std::mutex> lock(SortMutex());
  return KeysPrecede(*this, other, keyPosOrder);
}

DirectoryDescription::DirectoryDescription() = default;
DirectoryDescription::DirectoryDescription(const DirectoryDescription& other) = default;
DirectoryDescription& DirectoryDescription::operator=(const DirectoryDescription& other) = default;
DirectoryDescription::~DirectoryDescription() = default;

DirectoryDescription::DirectoryDescription(DirectoryDescription&& other) noexcept : DirectoryDescription() {
  SwapFields(other);
}

DirectoryDescription& DirectoryDescription::operator=(DirectoryDescription&& other) noexcept {
  if (this != &other) {
    DirectoryDescription emptied;
    SwapFields(other);
    other.SwapFields(emptied);
  }
  return *this;
}

void DirectoryDescription::SwapFields(DirectoryDescription& other) noexcept {
  using std::swap;
  swap(referencePath, other.referencePath);
  swap(fileType, other.fileType);
  swap(fileNames, other.fileNames);
  swap(directory, other.directory);
  swap(extension, other.extension);
  swap(templateString, other.templateString);
  swap(referenceKeyValues, other.referenceKeyValues);
  swap(keyPosCount, other.keyPosCount);
  swap(keyPos, other.keyPos);
  swap(uniqueKeyPosCount, other.uniqueKeyPosCount);
  swap(fileKeyCombos, other.fileKeyCombos);
  swap(dicomSeriesFiles, other.dicomSeriesFiles);
  swap(dicomLeftOut, other.dicomLeftOut);
}

std::string DirectoryDescription::WhyNotARegularFile(const VF::Path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && error.value() == ELOOP) return "not a regular file: it is a link that loops";
  const auto described = [](fs::file_type type) -> std::string {
    switch (type) {
      case fs::file_type::regular:
      case fs::file_type::directory:
        return std::string();
      case fs::file_type::fifo:
        return "it is a named pipe";
      case fs::file_type::socket:
        return "it is a socket";
      case fs::file_type::block:
      case fs::file_type::character:
        return "it is a device";
      case fs::file_type::not_found:
        return "it is a link that leads nowhere";
      default:
        return "it cannot be examined";
    }
  };
  if (error && status.type() != fs::file_type::not_found) return "it cannot be examined (" + error.message() + ")";
  const std::string reason = described(status.type());
  return reason.empty() ? reason : "not a regular file: " + reason;
}

void DirectoryDescription::AddUnreachableLinks(const VF::Path& folder, const std::string& wild,
                                               std::vector<std::string>& names) {
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code linkError;
    if (!entry->is_symlink(linkError)) continue;
    std::error_code targetError;
    const fs::file_status target = fs::status(entry->path(), targetError);
    if (!targetError && target.type() != fs::file_type::not_found) continue;
    const std::string name = entry->path().filename().string();
    if (WildCmp(name.c_str(), wild.c_str()) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
}

void DirectoryDescription::InspectByReferenceFile(std::string path, bool forceDicom) {
  fileNames.clear();
  dicomLeftOut.clear();
  templateString.clear();
  referenceKeyValues.clear();
  fileKeyCombos.clear();
  keyPosCount = 0;
  keyPos = 0;
  uniqueKeyPosCount = 0;
  referencePath = VF::Path(path);
  fileType = Invalid;

  if (!ReferenceIsPresent(referencePath)) return;

  const std::string name = referencePath.filename().string();
  extension = ExtensionOf(name);
  const std::string lowered = DescriptionPatterns::LowerAscii(extension);

  bool probeDicom = false;
  bool probeNd2 = false;
  if (lowered == ".tif" || lowered == ".tiff") {
    fileType = TIFF;
  } else if (lowered == ".ims") {
    fileType = Imaris;
  } else if (lowered == ".png") {
    fileType = PNG;
  } else if (lowered == ".jpg" || lowered == ".jpeg") {
    fileType = JPEG;
  } else if (lowered == ".dcm" || lowered.empty() || forceDicom) {
    probeDicom = true;
  } else if (lowered == ".nd2") {
    probeNd2 = true;
  } else if (lowered == ".img") {
    // An image file is NIfTI only as the voxels of a header and image pair;
    // the reader finds the header beside it.
    const std::string stem = name.substr(0, name.size() - extension.size());
    const VF::Path folder = referencePath.parent_path();
    for (const char* header : {".hdr", ".HDR"}) {
      std::error_code error;
      if (fs::is_regular_file(folder / (stem + header), error)) fileType = NIFTI;
    }
  } else if (lowered == ".gz") {
    const std::string inner = name.substr(0, name.size() - extension.size());
    if (DescriptionPatterns::LowerAscii(ExtensionOf(inner)) == ".nii") fileType = NIFTI;
  } else {
    fileType = TypeOfExtension(lowered);
    // Then the folder's DICOM files are the series, whatever their names.
    if (fileType == Invalid && fs::is_regular_file(referencePath) && HasDicomPreamble(referencePath)) {
      probeDicom = true;
      forceDicom = true;
    }
  }

  std::int32_t referenceSeries = 0;
  bool referenceHasInstanceNumber = false;
  if (probeDicom) {
    DICOMReader reader;
    DICOMFileInfo info;
    if (!reader.GetDICOMFileInfo(path, info)) return;
    fileType = DICOM;
    referenceSeries = info.m_iSeries;
    referenceHasInstanceNumber = info.m_hasImageIndex;
  }
  if (probeNd2) {
    Nd2Reader reader;
    reader.OpenFile(path);
    if (!reader.LastOpenFileSucceeded()) {
      // The reader stays silent about a failed open, so the user learns it
      // here.
      Print(1, "The ND2 file %s cannot be opened", path.c_str());
      return;
    }
    fileType = ND2;
  }

  directory = referencePath.parent_path();
  if (DoesFileTypeExpectOneFile(fileType)) return;

  // A bare reference name lies in the working folder; the listing needs it
  // named, while the list keeps the paths as relative as the reference.
  const VF::Path listedFolder = directory.empty() ? VF::Path(".") : directory;
  const std::string wild = "*" + (forceDicom ? std::string() : extension);
  if (!VF::FileSystem::GetFileList((listedFolder / wild).string(), fileNames, false)) fileNames.clear();
  AddUnreachableLinks(listedFolder, wild, fileNames);

  if (fileType == DICOM && referenceHasInstanceNumber) {
    OrderDicomFilesByInstanceNumber(referenceSeries);
    return;
  }
  AnalyzeFileList();
}

void DirectoryDescription::AnalyzeFileList() {
  const std::string name = referencePath.filename().string();
  std::string pattern;
  std::size_t i = 0;
  while (i < name.size()) {
    if (DescriptionPatterns::IsDigit(name[i])) {
      std::size_t end = i;
      while (end < name.size() && DescriptionPatterns::IsDigit(name[end])) ++end;
      referenceKeyValues.push_back(name.substr(i, end - i));
      templateString += DescriptionPatterns::Placeholder(keyPosCount);
      pattern += "[0-9]+";
      ++keyPosCount;
      i = end;
      continue;
    }
    templateString += name[i];
    DescriptionPatterns::AppendEscaped(pattern, name[i]);
    ++i;
  }

  const std::regex matcher(pattern, std::regex::ECMAScript);
  const VF::Path listedFolder = directory.empty() ? VF::Path(".") : directory;
  for (const std::string& candidate : fileNames) {
    if (!std::regex_match(candidate, matcher)) continue;
    // A name of the series that is no file would block or fail the read of
    // its plane: the series is refused with its name rather than read with
    // a plane missing.
    const std::string irregular = WhyNotARegularFile(listedFolder / candidate);
    if (!irregular.empty()) {
      dicomLeftOut.push_back({(directory / candidate).string(), irregular, true});
      continue;
    }
    std::vector<std::string> values = DigitRuns(candidate);
    // Literal characters between placeholders are never digits, so a
    // matching name has exactly one run per placeholder.
    if (values.size() != referenceKeyValues.size()) continue;
    fileKeyCombos.push_back(FileKeyCombo{candidate, std::move(values)});
  }
  if (fileKeyCombos.empty()) return;

  const auto valueCount = static_cast<std::int32_t>(fileKeyCombos.back().keyValues.size());
  std::vector<std::int32_t> constantPositions;
  for (std::int32_t position = 0; position < valueCount && uniqueKeyPosCount <= 1; ++position) {
    const std::string& first = fileKeyCombos.front().keyValues[position];
    const bool constant = std::all_of(fileKeyCombos.begin(), fileKeyCombos.end(),
                                      [&](const FileKeyCombo& combo) { return combo.keyValues[position] == first; });
    if (constant) {
      constantPositions.push_back(position);
    } else {
      ++uniqueKeyPosCount;
      keyPos = position;
    }
  }

  for (auto it = constantPositions.rbegin(); it != constantPositions.rend(); ++it) {
    const std::int32_t folded = *it;
    DescriptionPatterns::ReplaceFirst(templateString, DescriptionPatterns::Placeholder(folded), referenceKeyValues[folded]);
    for (std::int32_t later = folded + 1; later < keyPosCount; ++later) {
      DescriptionPatterns::ReplaceFirst(templateString, DescriptionPatterns::Placeholder(later),
                                 DescriptionPatterns::Placeholder(later - 1));
    }
    for (FileKeyCombo& combo : fileKeyCombos) combo.keyValues.erase(combo.keyValues.begin() + folded);
    referenceKeyValues.erase(referenceKeyValues.begin() + folded);
    --keyPosCount;
    // keyPos only ever names a varying position, or stays 0 when every
    // position is folded; it never goes below 0.
    if (keyPos > folded) --keyPos;
  }
}

DirectoryDescription::FileType DirectoryDescription::GetFileType() const { return fileType; }

bool DirectoryDescription::DoesFileTypeExpectOneFile(FileType type) {
  switch (type) {
    case Imaris:
    case VSI:
    case OIR:
    case ND2:
    case CZI:
    case LIF:
    case SLD:
    case TCF:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> DirectoryDescription::GetFileList() {
  std::vector<std::string> list;
  if (fileType == Invalid) return list;
  if (DoesFileTypeExpectOneFile(fileType)) {
    list.push_back(referencePath.string());
    return list;
  }
  if (fileType == DICOM) {
    list.reserve(fileNames.size());
    for (const std::string& name : fileNames) list.push_back((directory / name).string());
    return list;
  }

  std::vector<int> order;
  for (std::int32_t i = 0; i < keyPosCount; ++i) {
    // 64 bits: SetKeyPos accepts any non-negative int.
    const std::int64_t position = (static_cast<std::int64_t>(i) + keyPos) % keyPosCount;
    order.push_back(static_cast<int>(position));
  }
  {
    std::lock_guard<std::mutex> lock(SortMutex());
    FileKeyCombo::keyPosOrder = order;
  }
  // The sort compares through its own copy of the order: operator< takes
  // the lock, and another description may publish its order meanwhile. A
  // comparison may throw on an out-of-range number; sorting a copy keeps
  // every member if it does.
  std::vector<FileKeyCombo> sorted = fileKeyCombos;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&order](const FileKeyCombo& a, const FileKeyCombo& b) { return KeysPrecede(a, b, order); });
  fileKeyCombos = std::move(sorted);
  list.reserve(fileKeyCombos.size());
  for (const FileKeyCombo& combo : fileKeyCombos) list.push_back((directory / combo.filename).string());
  return list;
}

std::string DirectoryDescription::GetOnlyReferenceFile() const { return referencePath.filename().string(); }

std::string DirectoryDescription::GetTemplateString() const { return templateString; }

int DirectoryDescription::GetKeyPosCount() const { return keyPosCount; }

int DirectoryDescription::GetNumberOfKeyPositionsWithUniqueValues() const { return uniqueKeyPosCount; }

void DirectoryDescription::SetKeyPos(int keyPosition) {
  if (keyPosition >= 0) keyPos = keyPosition;
}
