#include "narration/presentationfile.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"
#include "vfframework/vfserialisationraster.h"

namespace {

using Header = PresentationFile::PresentationFileHeader;

// Fewest bytes a stored record takes, which bounds what a count read from
// the stream may reserve.
constexpr std::size_t k_minProjectSize = 12;         // three empty strings
constexpr std::size_t k_minSupplementarySize = 16;   // name, format, empty blob
constexpr std::size_t k_minNarrationSize = 16;       // name, duration, empty blob
constexpr std::size_t k_minItemTypeSize = 4;

VF::FileHandle Growable() { return VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()); }

[[noreturn]] void Refuse(const std::string& reason) { throw std::runtime_error("IO Error. " + reason); }

// A UInt64 length and the bytes, into a growable stream of their own. The
// length is believed only when the stream still holds that many bytes.
VF::FileHandle ReadBlob(const VF::FileHandle& stream, const std::string& what) {
  std::uint64_t length = 0;
  VFSerialisation::ReadUInt64(stream, length);
  const std::size_t remaining = stream.BytesRemaining();
  if (length > remaining) {
    Refuse("The presentation's " + what + " claims " + std::to_string(length) + " bytes, but only " +
           std::to_string(remaining) + " remain");
  }
  if (length == 0) return Growable();
  auto blob = std::make_shared<VF::MemoryFileAppenable>(static_cast<std::size_t>(length));
  if (!blob->Valid() || !stream.Read(blob->GetPointer(), static_cast<std::size_t>(length))) {
    Refuse("Failed to read the presentation's " + what);
  }
  return VF::FileHandle(blob, VF::Path());
}

void WriteBytes(const VF::FileHandle& stream, const char* data, std::size_t size, const std::string& what) {
  VF::FileHandle target = stream;
  if (size != 0 && !target.Write(data, size)) Refuse("Failed to write the presentation's " + what);
}

// The stream's whole content from position 0, whatever its position.
void WriteBlob(const VF::FileHandle& stream, const VF::FileHandle& blob, const std::string& what) {
  VF::FileHandle target = stream;
  if (!blob.Valid()) {
    VFSerialisation::WriteUInt64(target, 0);
    return;
  }
  // Memory streams hand out their bytes; anything else is read once.
  if (const char* bytes = blob.GetPointerConst()) {
    VFSerialisation::WriteUInt64(target, blob.GetSize());
    WriteBytes(stream, bytes, blob.GetSize(), what);
    return;
  }
  const std::string bytes = blob.ReadWhole();
  VFSerialisation::WriteUInt64(target, bytes.size());
  WriteBytes(stream, bytes.data(), bytes.size(), what);
}

template <typename T>
void ReserveFor(const VF::FileHandle& stream, std::vector<T>& list, std::size_t count, std::size_t minSize) {
  if (VFSerialisation::CanReserve(stream, count, minSize)) list.reserve(count);
}

// A name read from a file, fit for one log line: control bytes (a line
// break, a NUL) are shown as \xNN.
std::string Printable(const std::string& text) {
  static const char k_hex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += std::string("\\x") + k_hex[byte >> 4] + k_hex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

PresentationFile::SupplementaryFileFormat ReadFormat(const VF::FileHandle& stream, const std::string& fileName) {
  std::int32_t value = 0;
  VFSerialisation::ReadInt(stream, value);
  if (value < 0 || value > static_cast<std::int32_t>(PresentationFile::SupplementaryFileFormat::Unknown)) {
    Refuse("Unknown format " + std::to_string(value) + " of the supplementary file \"" + Printable(fileName) + "\"");
  }
  return static_cast<PresentationFile::SupplementaryFileFormat>(value);
}

PresentationFile::PresentationItemType ReadItemType(const VF::FileHandle& stream) {
  std::int32_t value = 0;
  VFSerialisation::ReadInt(stream, value);
  if (value != static_cast<std::int32_t>(PresentationFile::PresentationItemType::NarrationItem) &&
      value != static_cast<std::int32_t>(PresentationFile::PresentationItemType::LearningModuleItem)) {
    Refuse("Unknown presentation item type " + std::to_string(value));
  }
  return static_cast<PresentationFile::PresentationItemType>(value);
}

// One narration in the layout of presentation format `version`. False when
// its seek index has entries: their world states cannot be read here.
bool ReadNarration(const VF::FileHandle& stream, std::uint16_t version, PresentationFile::Narration& narration) {
  VFSerialisation::ReadString(stream, narration.narrationName);
  VFSerialisation::ReadInt(stream, narration.narrationDurationSeconds);
  narration.narrationRecording = ReadBlob(stream, "narration recording");
  if (version < 2) return true;
  narration.narrationThumbnail = ReadBlob(stream, "narration thumbnail");
  if (version < 4) return true;
  narration.narrationAudioTrack = ReadBlob(stream, "narration audio track");
  if (VFSerialisation::ReadCount(stream) != 0) return false;
  VFSerialisation::ReadUInt16(stream, narration.narrationFormatVersion);
  VFSerialisation::Read(stream, narration.seekThumbnails);
  return true;
}

void WriteNarration(const VF::FileHandle& stream, std::uint16_t version, const PresentationFile::Narration& narration) {
  VF::FileHandle target = stream;
  VFSerialisation::WriteString(target, narration.narrationName);
  VFSerialisation::WriteInt(target, narration.narrationDurationSeconds);
  WriteBlob(stream, narration.narrationRecording, "narration recording");
  if (version < 2) return;
  WriteBlob(stream, narration.narrationThumbnail, "narration thumbnail");
  if (version < 4) return;
  WriteBlob(stream, narration.narrationAudioTrack, "narration audio track");
  VFSerialisation::WriteCount(target, 0);  // entries are refused before writing starts
  VFSerialisation::WriteUInt16(target, narration.narrationFormatVersion);
  VFSerialisation::Write(stream, narration.seekThumbnails);
}

// The narrations, learning modules and play order. False when they hold
// what this build cannot read; the caller then keeps them as raw bytes.
bool ReadItems(const VF::FileHandle& stream, std::uint16_t version, PresentationFile& file) {
  const std::size_t narrationCount = VFSerialisation::ReadCount(stream);
  ReserveFor(stream, file.narrations, narrationCount, k_minNarrationSize);
  for (std::size_t i = 0; i < narrationCount; ++i) {
    file.narrations.emplace_back();
    if (!ReadNarration(stream, version, file.narrations.back())) return false;
  }
  if (version < 3) return true;
  if (VFSerialisation::ReadCount(stream) != 0) return false;
  const std::size_t orderCount = VFSerialisation::ReadCount(stream);
  ReserveFor(stream, file.presentationOrder, orderCount, k_minItemTypeSize);
  for (std::size_t i = 0; i < orderCount; ++i) file.presentationOrder.push_back(ReadItemType(stream));
  return true;
}

void CheckWritable(const PresentationFile& file) {
  std::size_t entries = 0;
  for (const PresentationFile::Narration& narration : file.narrations) entries += narration.narrationIndex.size();
  if (entries != 0) {
    throw std::runtime_error("Cannot write a presentation whose narrations hold " + std::to_string(entries) +
                             " seek index entries: this build has no stream form of the world state");
  }
  if (!file.learningModules.empty()) {
    throw std::runtime_error("Cannot write a presentation with " + std::to_string(file.learningModules.size()) +
                             " learning modules: this build has no stream form of their exercises");
  }
  if (!file.unparsedNarrationTail.empty() && (!file.narrations.empty() || !file.presentationOrder.empty())) {
    throw std::runtime_error(
        "Cannot write a presentation that holds both narrations or a play order and the unparsed bytes they were "
        "read from");
  }
}

}  // namespace

void PresentationFile::PresentationFileHeader::SetEncrypted(bool encrypted) {
  formatVersion = encrypted ? (formatVersion | k_encryptedBit) : (formatVersion & ~k_encryptedBit);
}

void PresentationFile::PresentationFileHeader::Read(const VF::FileHandle& stream, PresentationFileHeader& header) {
  VFSerialisation::ReadUInt16(stream, header.formatVersion);
  VFSerialisation::ReadUInt(stream, header.minBuildNumber);
  for (std::string* text : {&header.title, &header.author, &header.creationDateString, &header.description}) {
    VFSerialisation::ReadString(stream, *text);
  }
}

void PresentationFile::PresentationFileHeader::Write(const VF::FileHandle& stream,
                                                     const PresentationFileHeader& header) {
  VF::FileHandle target = stream;
  VFSerialisation::WriteUInt16(target, header.formatVersion);
  VFSerialisation::WriteUInt(target, header.minBuildNumber);
  for (const std::string* text : {&header.title, &header.author, &header.creationDateString, &header.description}) {
    VFSerialisation::WriteString(target, *text);
  }
}

PresentationFile::SupplementaryFile::SupplementaryFile() : file(Growable()) {}

PresentationFile::Narration::Narration()
    : narrationRecording(Growable()), narrationThumbnail(Growable()), narrationAudioTrack(Growable()) {}

PresentationFile::ThumbnailGrabber::ThumbnailGrabber() : thumbnail(Growable()) {}

void PresentationFile::ThumbnailGrabber::Read(const VF::FileHandle& stream, ThumbnailGrabber& grabber) {
  PresentationFileHeader header;
  PresentationFileHeader::Read(stream, header);
  std::vector<std::string> tags;
  VFSerialisation::Read(stream, tags);
  grabber.thumbnail = ReadBlob(stream, "preview");
}

PresentationFile::PresentationFile() : preview(Growable()) {}

void PresentationFile::Read(const VF::FileHandle& stream, PresentationFile& file) {
  PresentationFile read;
  PresentationFileHeader::Read(stream, read.header);
  const std::uint16_t version = read.header.GetVersion();
  VFSerialisation::Read(stream, read.tags);
  read.preview = ReadBlob(stream, "preview");

  const std::size_t projectCount = VFSerialisation::ReadCount(stream);
  ReserveFor(stream, read.projects, projectCount, k_minProjectSize);
  for (std::size_t i = 0; i < projectCount; ++i) {
    NarrationProject& project = read.projects.emplace_back();
    VFSerialisation::ReadString(stream, project.name);
    VFSerialisation::ReadString(stream, project.hash);
    VFSerialisation::ReadString(stream, project.url);
  }

  const std::size_t fileCount = VFSerialisation::ReadCount(stream);
  ReserveFor(stream, read.files, fileCount, k_minSupplementarySize);
  for (std::size_t i = 0; i < fileCount; ++i) {
    SupplementaryFile& supplementary = read.files.emplace_back();
    VFSerialisation::ReadString(stream, supplementary.name);
    supplementary.format = ReadFormat(stream, supplementary.name);
    supplementary.file = ReadBlob(stream, "supplementary file \"" + supplementary.name + "\"");
  }

  const std::size_t itemsStart = stream.Tell();
  if (!ReadItems(stream, version, read)) {
    read.narrations.clear();
    read.presentationOrder.clear();
    stream.Seek(itemsStart);
    read.unparsedNarrationTail = stream.ReadAll();
    stream.Seek(itemsStart + read.unparsedNarrationTail.size());
  }
  file = std::move(read);
}

void PresentationFile::Write(const VF::FileHandle& stream, const PresentationFile& file) {
  CheckWritable(file);
  const std::uint16_t version = file.header.GetVersion();
  VF::FileHandle target = stream;
  PresentationFileHeader::Write(stream, file.header);
  VFSerialisation::Write(stream, file.tags);
  WriteBlob(stream, file.preview, "preview");

  VFSerialisation::WriteCount(target, file.projects.size());
  for (const NarrationProject& project : file.projects) {
    VFSerialisation::WriteString(target, project.name);
    VFSerialisation::WriteString(target, project.hash);
    VFSerialisation::WriteString(target, project.url);
  }

  VFSerialisation::WriteCount(target, file.files.size());
  for (const SupplementaryFile& supplementary : file.files) {
    VFSerialisation::WriteString(target, supplementary.name);
    VFSerialisation::WriteInt(target, static_cast<std::int32_t>(supplementary.format));
    WriteBlob(stream, supplementary.file, "supplementary file \"" + supplementary.name + "\"");
  }

  if (!file.unparsedNarrationTail.empty()) {
    WriteBytes(stream, file.unparsedNarrationTail.data(), file.unparsedNarrationTail.size(), "narrations");
    return;
  }
  VFSerialisation::WriteCount(target, file.narrations.size());
  for (const Narration& narration : file.narrations) WriteNarration(stream, version, narration);
  if (version < 3) return;
  VFSerialisation::WriteCount(target, 0);  // learning modules are refused before writing starts
  VFSerialisation::WriteCount(target, file.presentationOrder.size());
  for (PresentationItemType type : file.presentationOrder) {
    VFSerialisation::WriteInt(target, static_cast<std::int32_t>(type));
  }
}
