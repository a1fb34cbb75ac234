// The DICOM paths of DirectoryDescription: a folder may hold several series
// of one study (and several studies), one slice per file, under names in any
// order, so these paths read each file's attributes instead of trusting its
// name. Only the attribute walk runs; no pixel data is read, except of files
// that repeat another's slice.
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/voxels/readers/dicom/dicomdatasetparser.h"
#include "foundation/voxels/readers/dicom/dicomfileinfo.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/series/directorydescription.h"
#include "foundation/voxels/series/directorydescriptionpatterns.h"
#include "vfframework/vffilesystem/filesystem.h"

#include <glm/vec3.hpp>

namespace {

// The name's extension as written: from its last dot on, the dot included,
// so that a name whose only dot leads it is all extension.
std::string ExtensionAsWritten(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The listing pattern of a folder: a reference given without a folder
// lies in the working directory.
std::string ListingPattern(const VF::Path& directory, const std::string& extension) {
  const VF::Path folder = directory.empty() ? VF::Path(".") : directory;
  return (folder / ("*" + extension)).string();
}

// A listed name as a path: a reference given without a folder lies in the
// working directory.
VF::Path ListedPath(const VF::Path& directory, const std::string& name) {
  return (directory.empty() ? VF::Path(".") : directory) / name;
}

// Walks one file's attributes into a fresh record.
bool ReadAttributes(DICOMReader& reader, const VF::Path& path, DICOMFileInfo& info) {
  info = DICOMFileInfo();
  return reader.GetDICOMFileInfo(path.string(), info);
}

// The same walk for a file of the listing, which says why a DICOM file
// failed instead of noting it as the reason of the user's command.
bool ReadListedAttributes(const VF::Path& path, DICOMFileInfo& info, DICOMDataSetParser::Failure& failure) {
  info = DICOMFileInfo();
  return DICOMDataSetParser::Parse(path.string(), info, DICOMDataSetParser::VoxelSizeTargets(), failure);
}

// What every slice of one volume must share: Columns, Rows, Samples per
// Pixel, Bits Allocated, Bits Stored, Pixel Representation and whether an
// Image Position places it.
using Layout = std::tuple<int, int, int, int, int, bool, bool>;

struct SeriesMember {
  std::string name;
  bool hasInstanceNumber = false;
  int instanceNumber = 0;
  bool hasPosition = false;
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  Layout layout;
};

Layout LayoutOf(const DICOMFileInfo& info) {
  return {info.m_ivSize.x, info.m_ivSize.y, info.m_iComponentCount, info.m_iAllocated,
          info.m_iStored,  info.m_bSigned, info.m_hasPatientPosition};
}

SeriesMember MemberOf(const std::string& name, const DICOMFileInfo& info) {
  return {name,
          info.m_hasImageIndex,
          info.m_hasImageIndex ? info.m_iImageIndex : 0,
          info.m_hasPatientPosition,
          info.m_hasPatientPosition ? info.m_fvPatientPosition : glm::vec3(0.0f),
          LayoutOf(info)};
}

std::string DescribeLayout(const Layout& layout) {
  const auto& [columns, rows, samples, allocated, stored, isSigned, placed] = layout;
  return "Columns x Rows " + std::to_string(columns) + " x " + std::to_string(rows) + ", " + std::to_string(samples) +
         " samples per pixel, Bits Allocated " + std::to_string(allocated) + ", Bits Stored " +
         std::to_string(stored) + ", " + (isSigned ? "signed" : "unsigned") +
         (placed ? "" : ", no Image Position");
}

// A file that only repeats a slice the series holds in another, readable
// file: the same Instance Number and the same Image Position (or neither
// placed). Leaving it out loses nothing. A walk that stopped before the
// Image Position does not know it and is no copy.
const SeriesMember* CopiedSlice(const SeriesMember& file, const std::vector<SeriesMember>& kept) {
  if (!file.hasInstanceNumber) return nullptr;
  for (const SeriesMember& member : kept) {
    if (member.name == file.name || !member.hasInstanceNumber || member.instanceNumber != file.instanceNumber) {
      continue;
    }
    if (member.hasPosition == file.hasPosition && member.position == file.position) return &member;
  }
  return nullptr;
}

std::string CopyNote(const SeriesMember& copied) {
  return "; it repeats slice " + std::to_string(copied.instanceNumber) + ", which " + copied.name +
         " holds readable";
}

// Why the first plane of a file cannot be decoded, or "" when it decodes.
// Only files that repeat another's slice are tried: for them alone a
// failure is not lost data, and a decode is dearer than the attribute walk.
// The try leaves this thread's refusal note as it found it.
std::string PixelProblem(const VF::Path& path) {
  const std::string noted = ReaderRefusal::Reason();
  ReaderRefusal::Clear();
  std::string problem;
  try {
    DICOMReader reader;
    reader.OpenFiles({path.string()});
    const glm::ivec3 size = reader.GetSize();
    if (size.x <= 0 || size.y <= 0 || !reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0).Valid()) {
      problem = "its pixel data cannot be decoded";
    }
  } catch (const std::exception& error) {
    problem = error.what();
  }
  // The decoders' texts may end in line breaks; the warning is one line.
  if (!problem.empty()) problem = ReaderRefusal::OneLine(ReaderRefusal::WithReason(problem));
  ReaderRefusal::Clear();
  if (!noted.empty()) ReaderRefusal::Note(noted);
  return problem;
}

// Files that repeat one slice (see CopiedSlice) are kept side by side as
// the reader orders them. One whose pixels cannot be decoded would stop the
// conversion although another holds the slice readable: it is left out with
// a word instead. Where no file of a slice decodes, all stay, and the
// conversion names the first.
void LeaveOutUndecodableCopies(std::vector<SeriesMember>& members, const VF::Path& directory,
                               std::vector<DirectoryDescription::LeftOutFile>& leftOut) {
  std::vector<bool> copy(members.size(), false);
  for (std::size_t i = 0; i < members.size(); ++i) copy[i] = CopiedSlice(members[i], members) != nullptr;
  if (std::find(copy.begin(), copy.end(), true) == copy.end()) return;
  std::vector<std::string> problems(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (copy[i]) problems[i] = PixelProblem(directory / members[i].name);
  }
  std::vector<SeriesMember> readable;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (problems[i].empty()) readable.push_back(members[i]);
  }
  std::vector<SeriesMember> kept;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const SeriesMember* copied = problems[i].empty() ? nullptr : CopiedSlice(members[i], readable);
    if (copied == nullptr) {
      kept.push_back(members[i]);
      continue;
    }
    leftOut.push_back({(directory / members[i].name).string(), problems[i] + CopyNote(*copied), false});
  }
  members = std::move(kept);
}

// Slices that differ from the rest of the series in size or sample layout
// must never size the volume, nor be cropped or padded into it. Where the
// reference's layout is the most common one, its slices are kept. A
// disagreeing slice that repeats a kept one is left out with a word; any
// other stops the conversion, since the volume would miss it. On a tie of
// the most common layouts nothing tells the damaged slices from the sound
// ones: two acquisitions share the series then, the reference's is kept and
// each file of the other is left out with a word. A reference of a rarer
// layout stops the conversion.
void LeaveOutOddSlices(std::vector<SeriesMember>& members, const std::string& referenceName,
                       const VF::Path& directory, std::vector<DirectoryDescription::LeftOutFile>& leftOut) {
  std::map<Layout, std::size_t> counts;
  for (const SeriesMember& member : members) ++counts[member.layout];
  if (counts.size() <= 1) return;
  const auto common = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  const std::size_t most = common->second;
  const bool tie = std::count_if(counts.begin(), counts.end(),
                                 [most](const auto& entry) { return entry.second == most; }) > 1;
  const auto reference = std::find_if(members.begin(), members.end(),
                                      [&](const SeriesMember& member) { return member.name == referenceName; });
  const bool referenceIsCommon = reference != members.end() && counts[reference->layout] == most;
  const Layout keptLayout = referenceIsCommon ? reference->layout : common->first;

  std::vector<SeriesMember> kept;
  std::vector<const SeriesMember*> odd;
  for (const SeriesMember& member : members) {
    if (member.layout == keptLayout) {
      kept.push_back(member);
    } else {
      odd.push_back(&member);
    }
  }
  const std::string against = tie && referenceIsCommon ? "the given file's" : "the other slices'";
  for (const SeriesMember* member : odd) {
    std::string reason = "its " + DescribeLayout(member->layout) + " differ from " + against + " (" +
                         DescribeLayout(keptLayout) + ")";
    // Only the other acquisition of a tie goes quietly; a slice of a rarer
    // layout beside it is as odd as without a tie.
    const bool otherAcquisition = tie && counts[member->layout] == most;
    bool stops = !referenceIsCommon || !otherAcquisition;
    if (stops && referenceIsCommon) {
      if (const SeriesMember* copied = CopiedSlice(*member, kept)) {
        reason += CopyNote(*copied);
        stops = false;
      }
    }
    leftOut.push_back({(directory / member->name).string(), reason, stops});
  }
  members = std::move(kept);
}

// Whether the first bytes of a file that does not read as DICOM are those
// of a Part-10 file cut short or damaged in its prefix: the preamble that
// writers leave zero, as far as the file goes. A stray text or other file
// beside the slices starts otherwise.
bool StartsLikeADamagedSlice(const VF::Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char bytes[128];
  in.read(bytes, sizeof(bytes));
  const std::streamsize got = in.gcount();
  return std::all_of(bytes, bytes + got, [](char c) { return c == 0; });
}

// Whether the kept slices skip a place, by Instance Number or, where the
// positions tell the slices apart, by a step between positions well over
// the smallest one.
bool SeriesSkipsASlice(const std::vector<SeriesMember>& members) {
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (members[i].hasInstanceNumber && members[i - 1].hasInstanceNumber &&
        members[i].instanceNumber > members[i - 1].instanceNumber + 1) {
      return true;
    }
  }
  std::vector<float> positions;
  for (const SeriesMember& member : members) positions.push_back(member.position.z);
  std::sort(positions.begin(), positions.end());
  if (std::adjacent_find(positions.begin(), positions.end()) != positions.end() || positions.size() < 3) {
    return false;
  }
  float smallest = positions[1] - positions[0];
  float largest = smallest;
  for (std::size_t i = 2; i < positions.size(); ++i) {
    smallest = std::min(smallest, positions[i] - positions[i - 1]);
    largest = std::max(largest, positions[i] - positions[i - 1]);
  }
  return largest > 1.5f * smallest;
}

// Increasing Instance Number; files of equal number by name, so that none
// of them is lost; files without a number after all others, by name (the
// reader still places them by their position).
bool ComesBefore(const SeriesMember& a, const SeriesMember& b) {
  return std::make_tuple(!a.hasInstanceNumber, a.instanceNumber, std::cref(a.name)) <
         std::make_tuple(!b.hasInstanceNumber, b.instanceNumber, std::cref(b.name));
}

}  // namespace

void DirectoryDescription::OrderDicomFilesByInstanceNumber(std::int32_t referenceSeries) {
  DICOMReader reader;
  // Series Numbers count within a study, so two studies in one folder may
  // both have a series 1: a file joins the reference's series only when its
  // Study ID is the reference's too, as the study inspection below asks.
  DICOMFileInfo reference;
  const bool hasReference = ReadAttributes(reader, referencePath, reference);
  std::vector<SeriesMember> members;
  // Slices of the series that cannot be read, with what their walk met.
  std::vector<std::pair<SeriesMember, std::string>> unreadable;
  std::vector<LeftOutFile> unknownSeries;
  std::vector<LeftOutFile> otherSeries;
  // Which of the unknown files cannot be a slice at all (DICOMDIR).
  std::set<std::size_t> unknownNotSlice;
  dicomLeftOut.clear();
  const auto ofReferenceStudy = [&](const DICOMFileInfo& info) {
    return !hasReference || info.m_strStudyID == reference.m_strStudyID;
  };
  for (const std::string& name : fileNames) {
    // What is no file (a named pipe would block the walk's open for ever)
    // is no slice of any series unless the kept slices skip a place.
    const std::string irregular = WhyNotARegularFile(ListedPath(directory, name));
    if (!irregular.empty()) {
      unknownSeries.push_back({(directory / name).string(), irregular, false});
      continue;
    }
    DICOMFileInfo info;
    DICOMDataSetParser::Failure failure;
    if (!ReadListedAttributes(directory / name, info, failure)) {
      // A file that does not read as DICOM at all may be a slice cut short
      // or damaged in its prefix; the user learns of it, and it stops the
      // conversion where it starts like one or the series misses a slice.
      if (!failure.isDicom) {
        const bool damagedSlice = StartsLikeADamagedSlice(directory / name);
        unknownSeries.push_back({(directory / name).string(),
                                 "not a DICOM file: " + failure.reason +
                                     (damagedSlice ? "; it starts as a DICOM file does, so it may be a slice" : ""),
                                 damagedSlice});
        continue;
      }
      // Instance Number comes after Series Number and Study ID in the data
      // set: a walk that met it knows which series the file is of.
      if (info.m_hasImageIndex) {
        if (info.m_iSeries != referenceSeries || !ofReferenceStudy(info)) {
          // Another series' file: whether it reads is none of this series'
          // business, but the user hears why it was passed over.
          otherSeries.push_back({(directory / name).string(), failure.reason + "; it is of another series", false});
          continue;
        }
        unreadable.emplace_back(MemberOf(name, info), failure.reason);
        continue;
      }
      // A DICOM file whose series cannot be told is no more this series'
      // than any other's (a folder may hold many unrelated files): it does
      // not stop the conversion unless the kept slices skip a place it may
      // fill (below). The directory file that the standard names DICOMDIR
      // never is a slice.
      const bool directoryFile = DescriptionPatterns::LowerAscii(name) == "dicomdir";
      const char* const untold = "; its series cannot be told";
      unknownSeries.push_back({(directory / name).string(), failure.reason + (directoryFile ? "" : untold), false});
      if (directoryFile) unknownNotSlice.insert(unknownSeries.size() - 1);
      continue;
    }
    // A file without a Series Number reads as series 0, as an empty one
    // does; the record's constructor gives it that value. In a study whose
    // reference has a number, such a file may be a slice whose number was
    // damaged, so the user hears of it.
    if (info.m_iSeries == 0 && referenceSeries != 0 && ofReferenceStudy(info)) {
      unknownSeries.push_back({(directory / name).string(), "its Series Number is missing or 0", false});
      continue;
    }
    if (info.m_iSeries != referenceSeries || !ofReferenceStudy(info)) continue;
    members.push_back(MemberOf(name, info));
  }
  std::sort(members.begin(), members.end(), ComesBefore);
  LeaveOutOddSlices(members, referencePath.filename().string(), directory, dicomLeftOut);
  LeaveOutUndecodableCopies(members, directory, dicomLeftOut);

  // An unreadable slice is lost data wherever it stands, unless it only
  // repeats a slice that another file holds readable.
  for (const auto& [file, reason] : unreadable) {
    const SeriesMember* copied = CopiedSlice(file, members);
    dicomLeftOut.push_back({(directory / file.name).string(), copied ? reason + CopyNote(*copied) : reason,
                            copied == nullptr});
  }
  // A file whose series cannot be told may also be the slice that is
  // missing where the kept slices skip one.
  const bool skips = SeriesSkipsASlice(members);
  for (std::size_t i = 0; i < unknownSeries.size(); ++i) {
    LeftOutFile& leftOut = unknownSeries[i];
    if (skips && unknownNotSlice.count(i) == 0 && !leftOut.inSeries) {
      leftOut.inSeries = true;
      leftOut.reason += "; the series skips a slice, which it may be";
    }
    dicomLeftOut.push_back(std::move(leftOut));
  }
  for (LeftOutFile& leftOut : otherSeries) dicomLeftOut.push_back(std::move(leftOut));

  fileNames.clear();
  for (const SeriesMember& member : members) fileNames.push_back(member.name);
  templateString = "<0>";
  keyPosCount = 1;
  if (fileNames.empty()) fileType = Invalid;
}

std::map<std::uint32_t, std::string> DirectoryDescription::InspectForDicomSeriesByReferenceFile(
    const std::string& path) {
  dicomSeriesFiles.clear();
  dicomLeftOut.clear();
  fileNames.clear();
  referenceKeyValues.clear();
  fileKeyCombos.clear();
  keyPos = 0;
  uniqueKeyPosCount = 0;
  referencePath = VF::Path(path);
  directory = referencePath.parent_path();
  extension = ExtensionAsWritten(referencePath.filename().string());
  fileType = Invalid;
  templateString = "<0>";
  keyPosCount = 1;

  std::map<std::uint32_t, std::string> series;
  DICOMReader reader;
  DICOMFileInfo reference;
  if (!ReadAttributes(reader, referencePath, reference) || !reference.m_hasImageIndex) return series;

  fileType = DICOM;
  if (!VF::FileSystem::GetFileList(ListingPattern(directory, extension), fileNames, false)) fileNames.clear();
  AddUnreachableLinks(ListedPath(directory, std::string()), "*" + extension, fileNames);
  for (const std::string& name : fileNames) {
    const std::string irregular = WhyNotARegularFile(ListedPath(directory, name));
    if (!irregular.empty()) {
      dicomLeftOut.push_back({(directory / name).string(), irregular, false});
      continue;
    }
    DICOMFileInfo info;
    DICOMDataSetParser::Failure failure;
    if (!ReadListedAttributes(directory / name, info, failure)) {
      if (failure.isDicom) dicomLeftOut.push_back({(directory / name).string(), failure.reason, false});
      continue;
    }
    if (info.m_strStudyID != reference.m_strStudyID) continue;
    const auto number = static_cast<std::uint32_t>(info.m_iSeries);
    series[number] = info.m_strSeriesDesc;
    dicomSeriesFiles[number].push_back(name);
  }
  return series;
}

void DirectoryDescription::SelectDicomFilesBySeries(std::uint32_t series) {
  fileNames.clear();
  const auto found = dicomSeriesFiles.find(series);
  if (found != dicomSeriesFiles.end()) fileNames = found->second;
  if (fileNames.empty()) fileType = Invalid;
}
