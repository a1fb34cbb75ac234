/*
 * Builds presentations, edits them and stores them unencrypted. Library and working-directory
 * writes both end in WriteDurably, which serialises into memory before it replaces the target. The
 * edits treat the play order as the master list: a position in it leads to a record by counting
 * the items of the same type before it. They change the caller's record in place, rebuild its
 * project list from what the remaining items use and return a copy. An edit writes no file; the
 * caller passes the result to a write function.
 */
#include "narration/presentationfilewriter.h"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "audio/mp3conversion.h"
#include "configsettings/durablereplace.h"
#include "datalibraries/librarypaths.h"
#include "misc/clock.h"
#include "misc/logging.h"
#include "narration/narrationfilewriter.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using ItemType = PresentationFile::PresentationItemType;
constexpr const char* k_sourceFile = "narration/presentationfilewriter";

// The line comes from the caller, since __LINE__ in here would name this helper each time.
void LogLine(int level, int line, const std::string& text) {
  // The text goes in as an argument, so a percent sign in a title or path is not taken for a
  // format directive.
  Print(level, "%s", text.c_str());
  PrintFunc("File:%s\nline:%d\n", k_sourceFile, line);
}

// Taken by value so that clearing the encrypted mark does not change the caller's record.
void WriteDurably(PresentationFile presentation, const VF::Path& target) {
  // Nothing here scrambles: a set mark over a plain body would make every
  // reader unscramble plain bytes into garbage.
  if (presentation.header.IsEncrypted()) {
    presentation.header.SetEncrypted(false);
    LogLine(1, __LINE__, "The presentation " + target.string() +
                             " was marked encrypted; it is written unencrypted with the mark cleared");
  }
  // The record in memory first: a write that throws half-way touches no file.
  VF::FileHandle buffer(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  // Caught only to add the target's path; the message of the failed step is kept behind it.
  try {
    PresentationFile::Write(buffer, presentation);
  } catch (const std::exception& error) {
    throw std::runtime_error("Could not write the presentation " + target.string() + ": " + error.what());
  }
  // The replace logs the step and the system's reason.
  if (!ConfigSettings::ReplaceFileDurably(target, NarrationFileWriter::TemporaryPath(target), buffer.GetPointerConst(),
                                          buffer.GetSize())) {
    throw std::runtime_error("Could not write the presentation " + target.string() +
                             ": the file could not be replaced (see the log); any earlier file is kept");
  }
  // Comes after the replace, when the target's name belongs to the new file.
  VF::FileSystem::GrantAllUsersFilePermission(target);
}

void WriteInLibrary(const PresentationFile& presentation) {
  const std::string& title = presentation.header.title;
  // The title becomes the file name: one that is not a plain name would
  // write outside the presentation folder or replace the folder itself.
  if (!LibraryPaths::IsPlainName(title) || !LibraryPaths::IsPlainName(title + ".vxp")) {
    throw std::runtime_error("Cannot write the presentation \"" + title + "\": its title is not a plain file name");
  }
  // The title "Cells" becomes presentation/Cells.vxp in the program-data location. The title alone
  // identifies the file, so a second presentation with the same title replaces the first.
  WriteDurably(presentation,
               VF::FileSystem::GetAbsolutePath(VF::Path("presentation") / (title + ".vxp"), VF::Location::ProgramData));
}

// False, with one line, for a presentation whose modules were kept raw.
bool CanEdit(const PresentationFile& file, const char* what) {
  // With a raw tail the play order is still inside those bytes and the list in the record is
  // empty, so positions would have nothing to refer to.
  if (file.unparsedLearningModuleTail.empty()) return true;
  LogLine(2, __LINE__, std::string("Cannot ") + what + " the presentation \"" + file.header.title +
                           "\": its learning modules hold exercises, which this build cannot read");
  return false;
}

// The project and file names that the items of the order use.
void CollectReferences(const PresentationFile& file, std::set<std::string>& projects, std::set<std::string>* files) {
  // Two cursors, because the k-th item of a type belongs to the k-th record of that type. The
  // order narration, module, narration visits narrations[0], learningModules[0] and narrations[1].
  // Records that no item reaches contribute no names.
  std::size_t narration = 0;
  std::size_t module = 0;
  for (const ItemType type : file.presentationOrder) {
    if (type == ItemType::NarrationItem) {
      // An item without a record is passed over, which lets the edits work on an order longer than
      // its lists.
      if (narration >= file.narrations.size()) continue;
      const VF::FileHandle& recording = file.narrations[narration++].narrationRecording;
      // Merging into a set keeps each name once and sorts them.
      projects.merge(NarrationFileWriter::GetNarrationProjects(recording));
      // Null when the caller rebuilds only the project list.
      if (files != nullptr) files->merge(NarrationFileWriter::GetNarrationFiles(recording));
    } else {
      if (module >= file.learningModules.size()) continue;
      projects.merge(file.learningModules[module++].GetProjectNames());
    }
  }
}

}  // namespace

void PresentationFileWriter::WriteFile(const std::string& title, const std::string& author,
                                       const std::string& description, const std::uint32_t minBuildNumber,
                                       const std::vector<PresentationFile::NarrationProject>& projects,
                                       const std::vector<PresentationFile::SupplementaryFile>& files,
                                       const std::vector<PresentationFile::PresentationItemType>& order,
                                       const std::vector<PresentationFile::Narration>& narrations,
                                       const std::vector<LearningModule> learningModules) {
  // Tags and preview are not among the parameters, so a presentation written this way has none.
  PresentationFile presentation;
  presentation.header.formatVersion = k_formatVersion;
  presentation.header.minBuildNumber = minBuildNumber;
  presentation.header.title = title;
  presentation.header.author = author;
  // The creation date is the moment of this call, not one taken from the narrations.
  presentation.header.creationDateString = UtcTimeStamp();
  presentation.header.description = description;
  presentation.projects = projects;
  presentation.files = files;
  presentation.presentationOrder = order;
  presentation.narrations = narrations;
  presentation.learningModules = learningModules;
  WriteInLibrary(presentation);
}

// Keeps the record's own header, including its format version and creation date, where the other
// overload sets new ones. The title must still be a plain file name.
void PresentationFileWriter::WriteFile(PresentationFile file) { WriteInLibrary(file); }

// The caller's path names the file, so the title is neither used for it nor checked.
void PresentationFileWriter::WriteFileWorkingDir(PresentationFile file, const std::filesystem::path& path) {
  WriteDurably(std::move(file), VF::FileSystem::GetAbsolutePath(path, VF::Location::WorkingDir));
}

PresentationFile PresentationFileWriter::ReadFileWorkingDir(const std::filesystem::path& path) {
  const VF::FileHandle stream = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!stream.Valid()) throw std::runtime_error("Cannot open the presentation " + path.string());
  PresentationFile presentation;
  try {
    PresentationFile::PresentationFileHeader header;
    // The header is readable without a key, so its mark is looked at before the body is parsed.
    PresentationFile::PresentationFileHeader::Read(stream, header);
    if (header.IsEncrypted()) {
      Print(2, "Cannot open encrypted presentation %s without key.", path.string().c_str());
      PrintFunc("File:%s\nline:%d\n", k_sourceFile, __LINE__);
      // An encrypted file is logged and gives an empty presentation, while an unreadable one
      // throws. Callers must be ready for both outcomes.
      return PresentationFile();
    }
    // PresentationFile::Read starts with the header again, so the stream goes back to its first
    // byte.
    stream.Seek(0);
    PresentationFile::Read(stream, presentation);
  } catch (const std::exception& error) {
    throw std::runtime_error("Cannot read the presentation " + path.string() + ": " + error.what());
  }
  return presentation;
}

PresentationFile::Narration PresentationFileWriter::GetAsPresentationNarration(const std::string& name,
                                                                               const NarrationFile& file) {
  PresentationFile::Narration narration;
  narration.narrationName = name;
  narration.narrationDurationSeconds = file.narration.narrationDurationSeconds;
  // The recording and the preview are handed over as handles, so the result shares those streams
  // with `file`. The audio track is the one that goes through a conversion.
  narration.narrationRecording = file.narration.recording;
  narration.narrationIndex = file.narrationIndex;
  narration.seekThumbnails = file.seekThumbnails;
  narration.narrationThumbnail = file.preview;
  narration.narrationFormatVersion = file.header.formatVersion;
  narration.narrationAudioTrack = MP3Conversion::Convert(file.audioTrack);
  return narration;
}

// All indices refer to the play order as it is on entry, in whatever sequence they are given.
// Positions out of range and repeats are logged and ignored.
PresentationFile PresentationFileWriter::DeleteScenes(PresentationFile& file, const std::vector<int>& indices) {
  if (!CanEdit(file, "remove items from")) return file;
  const std::size_t length = file.presentationOrder.size();
  std::vector<int> positions;
  for (const int p : indices) {
    if (p < 0 || static_cast<std::size_t>(p) >= length) {
      LogLine(1, __LINE__, "Position " + std::to_string(p) + " is beyond the " + std::to_string(length) +
                               " items of the presentation \"" + file.header.title + "\"; it is ignored");
      continue;
    }
    positions.push_back(p);
  }
  // Sorting brings repeats side by side and lets the removal loop work out how far each position
  // has shifted.
  std::sort(positions.begin(), positions.end());
  for (auto it = std::adjacent_find(positions.begin(), positions.end()); it != positions.end();
       it = std::adjacent_find(it, positions.end())) {
    LogLine(1, __LINE__, "Position " + std::to_string(*it) + " is given more than once; it is removed once");
    // Erasing invalidates the iterator, so the search goes on from the returned one. For 2, 2, 2
    // it lands on the next 2, finds the second repeat and logs again.
    it = positions.erase(it);
  }

  // The removals run on copies because the loop still looks up types by position in the untouched
  // order.
  std::vector<ItemType> order = file.presentationOrder;
  std::vector<PresentationFile::Narration> narrations = file.narrations;
  std::vector<LearningModule> modules = file.learningModules;
  for (std::size_t c = 0; c < positions.size(); ++c) {
    // Each earlier removal moved the later items down by one: for positions 0 and 3, the second is
    // found at 3 - 1 = 2.
    const std::size_t at = static_cast<std::size_t>(positions[c]) - c;
    const ItemType type = file.presentationOrder[static_cast<std::size_t>(positions[c])];
    // Counted in the shortened order, to match lists that have shrunk as well. In an order N, M,
    // N, N with N a narration and M a module, removing 0 and 3 leaves M, N, N for the second step.
    // One narration precedes place 2, so narrations[1] of the remaining two goes, which was the
    // third at first.
    const auto before = static_cast<std::size_t>(std::count(order.begin(), order.begin() + at, type));
    order.erase(order.begin() + at);
    if (type == ItemType::NarrationItem) {
      if (before < narrations.size()) narrations.erase(narrations.begin() + before);
    } else if (before < modules.size()) {
      modules.erase(modules.begin() + before);
    }
  }
  // Stored back before the references are collected, so that removed items no longer keep their
  // projects and files.
  file.presentationOrder = std::move(order);
  file.narrations = std::move(narrations);
  file.learningModules = std::move(modules);

  std::set<std::string> projectNames;
  std::set<std::string> fileNames;
  CollectReferences(file, projectNames, &fileNames);
  std::vector<PresentationFile::NarrationProject> projects;
  for (const std::string& name : projectNames) {
    // The first entry of that name is taken; a name without an entry is left out. The new list
    // follows the set, so it is sorted by name.
    const auto found = std::find_if(file.projects.begin(), file.projects.end(),
                                    [&](const PresentationFile::NarrationProject& p) { return p.name == name; });
    if (found != file.projects.end()) projects.push_back(*found);
  }
  std::vector<PresentationFile::SupplementaryFile> files;
  for (const std::string& name : fileNames) {
    const auto found = std::find_if(file.files.begin(), file.files.end(),
                                    [&](const PresentationFile::SupplementaryFile& f) { return f.name == name; });
    if (found != file.files.end()) files.push_back(*found);
  }
  file.projects = std::move(projects);
  file.files = std::move(files);
  return file;
}

PresentationFile PresentationFileWriter::SwapProjectReferences(PresentationFile& file, const std::vector<int>& indices,
                                                               const std::string& newName,
                                                               const std::string& newHash) {
  if (!CanEdit(file, "retarget")) return file;
  const std::size_t length = file.presentationOrder.size();
  for (const int p : indices) {
    if (p < 0 || static_cast<std::size_t>(p) >= length) continue;
    const ItemType type = file.presentationOrder[static_cast<std::size_t>(p)];
    if (type != ItemType::NarrationItem) continue;  // no exercise is tied to a project without exercise types
    // Turns the position into an index among the narrations. The order does not change in this
    // loop, so no shift is needed as in DeleteScenes.
    const auto at = static_cast<std::size_t>(
        std::count(file.presentationOrder.begin(), file.presentationOrder.begin() + p, ItemType::NarrationItem));
    if (at >= file.narrations.size()) continue;
    PresentationFile::Narration& narration = file.narrations[at];
    // The swap works on a NarrationFile, so the narration is converted, retargeted and converted
    // back. Its name is passed separately, and its audio track goes through the MP3 conversion on
    // the way back.
    NarrationFile converted = NarrationFileWriter::GetAsNarrationFile(narration);
    NarrationFileWriter::SwapProjectReference(converted, newName);
    narration = GetAsPresentationNarration(narration.narrationName, converted);
  }

  std::set<std::string> projectNames;
  // Collected after the swaps, so a project that only the retargeted narrations used drops out of
  // the list.
  CollectReferences(file, projectNames, nullptr);
  std::vector<PresentationFile::NarrationProject> projects;
  for (const std::string& name : projectNames) {
    for (const PresentationFile::NarrationProject& project : file.projects) {
      if (project.name == name) projects.push_back(project);
    }
  }
  // Added last and with an empty URL, since the caller gives only a name and a hash.
  projects.push_back({newName, newHash, std::string()});
  file.projects = std::move(projects);
  return file;
}
