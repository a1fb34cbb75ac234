/*
 * Saves and loads narrations and learning modules as files, and rewrites a narration to refer to
 * another project. Each save serialises into memory first and then replaces the target through a
 * temporary file, so a failed serialisation leaves the disk untouched. Loading opens the file,
 * parses it and adds the path to any error. SwapProjectReference works on a record in memory and
 * keeps its packet stream, seek index and project list consistent with each other.
 */
#include "narration/narrationfilewriter.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "configsettings/durablereplace.h"
#include "datalibraries/librarypaths.h"
#include "narration/narrationpackets.h"
#include "statesync/statebuffer.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

VF::FileHandle Growable() { return VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()); }

// The bytes at `target` (absolute), durably.
void ReplaceDurably(const VF::FileHandle& buffer, const VF::Path& target, const char* what) {
  // The replace logs the step and the system's reason.
  if (!ConfigSettings::ReplaceFileDurably(target, NarrationFileWriter::TemporaryPath(target), buffer.GetPointerConst(),
                                          buffer.GetSize())) {
    throw std::runtime_error(std::string("Could not write the ") + what + " " + target.string() +
                             ": the file could not be replaced (see the log); any earlier file is kept");
  }
  // Comes after the replacement, since the permission is meant for the new file now standing at
  // the target.
  VF::FileSystem::GrantAllUsersFilePermission(target);
}

void WriteDurably(const NarrationFile& narration, const VF::Path& target) {
  // The record in memory first: a write that throws half-way touches no
  // file.
  VF::FileHandle buffer = Growable();
  try {
    narration.Write(buffer);
  } catch (const std::exception& error) {
    // The serialiser's errors do not know which file they concern, so the path is added here.
    throw std::runtime_error("Could not write the narration " + target.string() + ": " + error.what());
  }
  ReplaceDurably(buffer, target, "narration");
}

VF::FileHandle OpenForReading(const std::filesystem::path& path, const char* what) {
  const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) throw std::runtime_error(std::string("Cannot open the ") + what + " " + path.string());
  return file;
}

}  // namespace

// Appends to the full name, so "a.vxn" becomes "a.vxn.writing" in the same folder.
VF::Path NarrationFileWriter::TemporaryPath(const VF::Path& target) { return VF::Path(target.native() + ".writing"); }

// Builds a record in the current format and saves it in the narration folder under program data.
// The recording and preview handles are taken over as streams, while the audio is copied into a
// stream of its own.
void NarrationFileWriter::WriteFile(int minBuildNumber, const std::string& name, VF::FileHandle recording,
                                    int durationSeconds, const std::vector<std::string> projectNames,
                                    const std::vector<std::string> supplementaryFilePaths, VF::FileHandle preview,
                                    VF::FileHandle audioTrack,
                                    std::map<double, NarrationFile::NarrationIndexEntry> index,
                                    std::map<double, Raster> seekThumbnails) {
  // The name becomes the file name: one that is not a plain name would
  // write outside the narration folder.
  if (!LibraryPaths::IsPlainName(name) || !LibraryPaths::IsPlainName(name + ".vxn")) {
    throw std::runtime_error("Cannot write the narration \"" + name + "\": its name is not a plain file name");
  }
  NarrationFile narration;
  narration.header.formatVersion = k_formatVersion;
  narration.header.minBuildNumber = static_cast<std::uint32_t>(minBuildNumber);
  narration.projectNames = projectNames;
  narration.supplementaryFilePaths = supplementaryFilePaths;
  narration.narration.narrationDurationSeconds = durationSeconds;
  narration.narration.recording = std::move(recording);
  narration.preview = std::move(preview);
  // The whole track, wherever its position is: a copy from the position on
  // would drop the voice before it.
  const std::string audio = audioTrack.Valid() ? audioTrack.ReadWhole() : std::string();
  auto copy = std::make_shared<VF::MemoryFileAppenable>(audio.size());
  if (!audio.empty()) std::copy(audio.begin(), audio.end(), copy->GetPointer());
  narration.audioTrack = VF::FileHandle(copy, VF::Path());
  narration.narrationIndex = std::move(index);
  narration.seekThumbnails = std::move(seekThumbnails);
  WriteDurably(narration, VF::FileSystem::GetAbsolutePath(VF::Path("narration") / (name + ".vxn"),
                                                          VF::Location::ProgramData));
}

// Unlike the overload above, this keeps the formatVersion already in the record, so that version
// decides which sections are saved. A relative path is resolved against program data.
void NarrationFileWriter::WriteFile(NarrationFile file, const std::filesystem::path& path) {
  WriteDurably(file, VF::FileSystem::GetAbsolutePath(path, VF::Location::ProgramData));
}

void NarrationFileWriter::WriteFileWorkingDir(NarrationFile file, const std::filesystem::path& path) {
  WriteDurably(file, VF::FileSystem::GetAbsolutePath(path, VF::Location::WorkingDir));
}

// Parses into a local record, so a failure gives the caller an exception and never a half-filled
// narration.
NarrationFile NarrationFileWriter::ReadFileWorkingDir(const std::filesystem::path& path) {
  const VF::FileHandle stream = OpenForReading(path, "narration");
  NarrationFile narration;
  try {
    narration.Read(stream);
  } catch (const std::exception& error) {
    throw std::runtime_error("Cannot read the narration " + path.string() + ": " + error.what());
  }
  return narration;
}

// Follows the same path as a narration: serialise in memory, then replace the file.
void NarrationFileWriter::WriteVXAWorkingDir(LearningModule module, const std::filesystem::path& path) {
  const VF::Path target = VF::FileSystem::GetAbsolutePath(path, VF::Location::WorkingDir);
  VF::FileHandle buffer = Growable();
  try {
    LearningModule::Write(buffer, module);
  } catch (const std::exception& error) {
    throw std::runtime_error("Could not write the learning module " + target.string() + ": " + error.what());
  }
  ReplaceDurably(buffer, target, "learning module");
}

LearningModule NarrationFileWriter::ReadVXAWorkingDir(const std::filesystem::path& path) {
  const VF::FileHandle stream = OpenForReading(path, "learning module");
  LearningModule module;
  try {
    LearningModule::Read(stream, module);
  } catch (const std::exception& error) {
    throw std::runtime_error("Cannot read the learning module " + path.string() + ": " + error.what());
  }
  return module;
}

// A list takes a 4-byte count plus, for each string, a 4-byte length and its characters: {"ab",
// "c"} gives 4 + 6 + 5 = 15.
int NarrationFileWriter::GetSerializedSize(const std::vector<std::string>& list) {
  int size = 4;
  for (const std::string& s : list) size += GetSerializedSize(s);
  return size;
}

int NarrationFileWriter::GetSerializedSize(const std::string& s) { return 4 + static_cast<int>(s.size()); }

// Project names, supplementary paths and minBuildNumber are not filled in and keep their defaults,
// so a caller that needs them must set them. The streams are shared with the presentation's
// narration, whereas the index snapshots are copied.
NarrationFile NarrationFileWriter::GetAsNarrationFile(const PresentationFile::Narration& narration) {
  NarrationFile file;
  file.header.formatVersion = narration.narrationFormatVersion;
  file.narration.narrationDurationSeconds = narration.narrationDurationSeconds;
  file.narration.recording = narration.narrationRecording;
  file.preview = narration.narrationThumbnail;
  file.audioTrack = narration.narrationAudioTrack;
  file.narrationIndex = narration.narrationIndex;
  file.seekThumbnails = narration.seekThumbnails;
  return file;
}

std::set<std::string> NarrationFileWriter::GetNarrationProjects(const VF::FileHandle& recording) {
  return NarrationPackets::GetNarrationProjects(recording);
}

std::set<std::string> NarrationFileWriter::GetNarrationFiles(const VF::FileHandle& recording) {
  return NarrationPackets::GetNarrationFiles(recording);
}

// Copies the packet stream item by item, putting newName wherever a project is opened, then
// corrects everything that depended on the old lengths or names. The file's members are assigned
// only after the whole stream has been copied, so a throw in that loop leaves them as they were.
void NarrationFileWriter::SwapProjectReference(NarrationFile& file, const std::string& newName) {
  StateSync::WorldState scratch;
  scratch.Reset();
  VF::FileHandle output = Growable();
  std::set<std::string> replaced;
  // Per record of the old stream: where it started and how much it grew.
  std::vector<std::pair<std::size_t, std::int64_t>> changes;

  VF::FileHandle input = file.narration.recording;
  input.Seek(0);
  NarrationPackets::Record record;
  while (NarrationPackets::ReadRecord(input, record)) {
    VFSerialisation::WriteDouble(output, record.time);
    const std::size_t lengthAt = output.Tell();
    // Provisional length: the final one is known only after the items are copied, so its position
    // is kept in lengthAt and the value is overwritten below if it changed.
    VFSerialisation::WriteUInt(output, static_cast<std::uint32_t>(record.packet.size()));
    VF::FileHandle packet(std::make_shared<VF::MemoryFileNoCopy>(record.packet.data(), record.packet.size()),
                          VF::Path());
    std::int64_t change = 0;
    while (packet.Tell() < record.packet.size()) {
      const std::size_t itemStart = packet.Tell();
      std::uint32_t type = 0;
      VFSerialisation::ReadUInt(packet, type);
      if (type == NarrationPackets::k_openedProject) {
        std::string oldName;
        VFSerialisation::ReadString(packet, oldName);
        replaced.insert(oldName);
        VFSerialisation::WriteUInt(output, type);
        VFSerialisation::WriteString(output, newName);
        // Only the characters count, as the string's length prefix keeps its size. Going from
        // "Old" to "Castle" adds 3; a shorter name gives a negative change, hence the signed type.
        change += static_cast<std::int64_t>(newName.size()) - static_cast<std::int64_t>(oldName.size());
        continue;
      }
      // On false the bytes are copied again from itemStart, so this relies on CopyStatePacket
      // having added nothing to the output for an item it does not accept.
      if (!NarrationPackets::CopyStatePacket(packet, output, itemStart, &scratch)) {
        // The rest cannot be parsed, but it is the narration's: it goes
        // over unchanged.
        NarrationPackets::WarnUnknownItem(type, record.time);
        const std::size_t rest = record.packet.size() - itemStart;
        if (!output.Write(record.packet.data() + itemStart, rest)) VFSerialisation::ThrowIOError("WriteByte", __LINE__);
        break;
      }
    }
    // A new name of equal length leaves the provisional length correct and moves no later record,
    // so nothing needs patching or noting. Otherwise the output must return to its end, or the
    // next record would overwrite this one.
    if (change != 0) {
      const std::size_t end = output.Tell();
      output.Seek(lengthAt);
      VFSerialisation::WriteUInt(output, static_cast<std::uint32_t>(static_cast<std::int64_t>(record.packet.size()) + change));
      output.Seek(end);
      changes.emplace_back(record.start, change);
    }
  }

  for (auto& [time, entry] : file.narrationIndex) {
    // Each snapshot carries the opened project itself; without this, seeking would restore the old
    // name.
    entry.state.GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, newName);
    std::int64_t shift = 0;
    for (const auto& [start, change] : changes) {
      // Changes were appended in stream order, so the first start at or past the offset ends the
      // search. With +3 at 0 and +3 at 200, offset 200 becomes 203, as the record starting there
      // has not moved itself by its own growth, while an offset of 400 becomes 406.
      if (start >= entry.fileOffset) break;
      shift += change;
    }
    entry.fileOffset = static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.fileOffset) + shift);
  }

  // The new name goes first and the names found in the stream are dropped; the others keep their
  // order. ["Old", "Extra"] with "Old" replaced by "Castle" becomes ["Castle", "Extra"].
  std::vector<std::string> names{newName};
  for (const std::string& name : file.projectNames) {
    if (replaced.count(name) == 0) names.push_back(name);
  }
  file.projectNames = std::move(names);
  output.Seek(0);
  // The record gets a new stream and the old one is not rewritten, so other copies of the
  // narration that share it keep their recording.
  file.narration.recording = output;
}
