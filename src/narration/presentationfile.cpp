/*
 * Converts a presentation between a byte stream and its record in memory. The format version,
 * without the encrypted bit, decides which fields a narration has and whether learning modules and
 * a play order follow. Nothing in the stream names a field, so the read and write functions must
 * visit the fields in the same order and change together. Reading fills a fresh record that
 * replaces the caller's at the very end, while writing checks the record before the first byte.
 * Modules that cannot be parsed travel as one raw tail that stands in for the modules and the
 * order.
 */
#include "narration/presentationfile.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "narration/narrationfile_layout.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"
#include "vfframework/vfserialisationraster.h"

namespace {

using Header = PresentationFile::PresentationFileHeader;

// Fewest bytes a stored record takes, which bounds what a count read from
// the stream may reserve.
constexpr std::size_t k_minProjectSize = 12;         // three empty strings
// An empty string takes 4 bytes, so this is 4 for the name, 4 for the int32 format and 8 for an
// empty blob.
constexpr std::size_t k_minSupplementarySize = 16;   // name, format, empty blob
// The smallest record of any layout: later layouts only add fields. A bound above the true minimum
// would refuse valid files, one below it only checks less tightly.
constexpr std::size_t k_minNarrationSize = 16;       // name, duration, empty blob
constexpr std::size_t k_minItemTypeSize = 4;
constexpr std::size_t k_minModuleSize = 12;  // version, empty name, count

// Each call makes a stream of its own, so two default-built records never share one.
VF::FileHandle Growable() { return VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()); }

// Being noreturn, it can end a checking branch without a dummy return value.
[[noreturn]] void Refuse(const std::string& reason) { throw std::runtime_error("IO Error. " + reason); }

VF::FileHandle ReadBlob(const VF::FileHandle& stream, const std::string& what) {
  return NarrationFile::ReadBlob(stream, "presentation's " + what);
}

void WriteBlob(const VF::FileHandle& stream, const VF::FileHandle& blob, const std::string& what) {
  NarrationFile::WriteBlob(stream, blob, "presentation's " + what);
}

// The handle is copied because writing needs a non-const one; the copy still refers to the same
// stream, so the caller's position moves along. Zero bytes are skipped and never count as a failed
// write.
void WriteBytes(const VF::FileHandle& stream, const char* data, std::size_t size, const std::string& what) {
  VF::FileHandle target = stream;
  if (size != 0 && !target.Write(data, size)) Refuse("Failed to write the presentation's " + what);
}

std::size_t ReadBoundedCount(const VF::FileHandle& stream, std::size_t minSize, const std::string& what) {
  return NarrationFile::ReadBoundedCount(stream, minSize, "presentation's " + what);
}

// A name read from a file, fit for one log line: control bytes (a line
// break, a NUL) are shown as \xNN.
std::string Printable(const std::string& text) {
  static const char k_hex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is -61: it would pass the test for control
    // bytes and give a negative index into the digits. As unsigned it is 195 and is shown
    // unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // High half first: a line break, 0x0A, gives digits 0 and 10, shown as \x0a.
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
  // Unknown is itself a storable value and the upper limit: 5 is accepted, 6 and -1 are refused. A
  // format numbered above Unknown would be refused until this limit moves. The test precedes the
  // cast, so no unnamed value gets into the enum.
  if (value < 0 || value > static_cast<std::int32_t>(PresentationFile::SupplementaryFileFormat::Unknown)) {
    Refuse("Unknown format " + std::to_string(value) + " of the supplementary file \"" + Printable(fileName) + "\"");
  }
  return static_cast<PresentationFile::SupplementaryFileFormat>(value);
}

PresentationFile::PresentationItemType ReadItemType(const VF::FileHandle& stream) {
  std::int32_t value = 0;
  VFSerialisation::ReadInt(stream, value);
  // ReadItems takes whatever is not a narration for a learning module, so a third value must not
  // get past this point.
  if (value != static_cast<std::int32_t>(PresentationFile::PresentationItemType::NarrationItem) &&
      value != static_cast<std::int32_t>(PresentationFile::PresentationItemType::LearningModuleItem)) {
    Refuse("Unknown presentation item type " + std::to_string(value));
  }
  return static_cast<PresentationFile::PresentationItemType>(value);
}

using NarrationLayout::IndexForm;

// Expects a freshly built narration: fields that the layout lacks are not touched and keep their
// defaults, which are empty streams, empty maps and format version 1.
void ReadNarration(const VF::FileHandle& stream, std::uint16_t version, PresentationFile::Narration& narration) {
  const NarrationLayout::RecordLayout layout = NarrationLayout::RecordLayoutOf(version);
  VFSerialisation::ReadString(stream, narration.narrationName);
  VFSerialisation::ReadInt(stream, narration.narrationDurationSeconds);
  narration.narrationRecording = ReadBlob(stream, "narration recording");
  if (layout.thumbnail) narration.narrationThumbnail = ReadBlob(stream, "narration thumbnail");
  // One flag covers four fields: the audio track, the index, the narration's own format version
  // and the seek thumbnails. They are stored together or not at all.
  if (!layout.audioAndIndex) return;
  narration.narrationAudioTrack = ReadBlob(stream, "narration audio track");
  NarrationFile::ReadIndex(stream, layout.index == IndexForm::Full, narration.narrationIndex);
  VFSerialisation::ReadUInt16(stream, narration.narrationFormatVersion);
  VFSerialisation::Read(stream, narration.seekThumbnails);
}

// Mirrors ReadNarration field by field. The version chooses the layout, not the content: a
// thumbnail held by a record whose layout has no place for one is not written.
void WriteNarration(const VF::FileHandle& stream, std::uint16_t version, const PresentationFile::Narration& narration) {
  const NarrationLayout::RecordLayout layout = NarrationLayout::RecordLayoutOf(version);
  VF::FileHandle target = stream;
  VFSerialisation::WriteString(target, narration.narrationName);
  VFSerialisation::WriteInt(target, narration.narrationDurationSeconds);
  WriteBlob(stream, narration.narrationRecording, "narration recording");
  if (layout.thumbnail) WriteBlob(stream, narration.narrationThumbnail, "narration thumbnail");
  if (!layout.audioAndIndex) return;
  WriteBlob(stream, narration.narrationAudioTrack, "narration audio track");
  NarrationFile::WriteIndex(stream, layout.index == IndexForm::Full, narration.narrationIndex);
  VFSerialisation::WriteUInt16(target, narration.narrationFormatVersion);
  VFSerialisation::Write(stream, narration.seekThumbnails);
}

// The narrations, learning modules and play order. A module with exercises
// stops the reading: everything from the module count on is kept raw.
void ReadItems(const VF::FileHandle& stream, std::uint16_t version, PresentationFile& file) {
  const std::size_t narrationCount = ReadBoundedCount(stream, k_minNarrationSize, "narration list");
  // Reserving is acceptable only because the count was first checked against the bytes the stream
  // holds.
  file.narrations.reserve(narrationCount);
  for (std::size_t i = 0; i < narrationCount; ++i) ReadNarration(stream, version, file.narrations.emplace_back());
  // Formats 0 to 2 end after the narrations, so reading on would take the end of the stream for a
  // module count.
  if (!NarrationLayout::RecordLayoutOf(version).itemsAndOrder) return;
  // Taken before the count is read, because the raw tail must include the count: Write puts the
  // tail exactly where the count would go.
  const std::size_t modulesStart = stream.Tell();
  const std::size_t moduleCount = ReadBoundedCount(stream, k_minModuleSize, "learning-module list");
  for (std::size_t i = 0; i < moduleCount; ++i) {
    LearningModule module;
    // False means this module holds exercises. Its length is then unknown, so neither later
    // modules nor the play order can be found. Modules already parsed are dropped too, since the
    // tail contains them and CheckWritable refuses a record that holds both.
    if (!LearningModule::Read(stream, module)) {
      file.learningModules.clear();
      stream.Seek(modulesStart);
      file.unparsedLearningModuleTail = stream.ReadAll();
      // Puts the position right after the tail, wherever reading it left the stream.
      stream.Seek(modulesStart + file.unparsedLearningModuleTail.size());
      return;
    }
    file.learningModules.push_back(std::move(module));
  }
  const std::size_t orderCount = ReadBoundedCount(stream, k_minItemTypeSize, "play order");
  file.presentationOrder.reserve(orderCount);
  std::size_t narrations = 0;
  std::size_t modules = 0;
  for (std::size_t i = 0; i < orderCount; ++i) {
    const PresentationFile::PresentationItemType type = ReadItemType(stream);
    // Picks the counter of this item's type; the limit below is picked the same way. With two
    // narrations held, a third narration item raises the counter to 3, and 3 > 2 refuses the file.
    // An order that names fewer items than are held is accepted.
    std::size_t& counted = type == PresentationFile::PresentationItemType::NarrationItem ? narrations : modules;
    const std::size_t held = type == PresentationFile::PresentationItemType::NarrationItem ? file.narrations.size()
                                                                                         : file.learningModules.size();
    if (++counted > held) {
      Refuse("The presentation's play order names more " +
             std::string(type == PresentationFile::PresentationItemType::NarrationItem ? "narrations" : "learning modules") +
             " than the " + std::to_string(held) + " it holds");
    }
    file.presentationOrder.push_back(type);
  }
}

void CheckWritable(const PresentationFile& file) {
  if (file.isPartial) {
    throw std::runtime_error(
        "Cannot write a presentation that was read only in part: the rest of its file would be lost");
  }
  // Write emits the tail and stops, so modules or an order held beside it would be lost without a
  // word.
  if (!file.unparsedLearningModuleTail.empty() && (!file.learningModules.empty() || !file.presentationOrder.empty())) {
    throw std::runtime_error(
        "Cannot write a presentation that holds both learning modules or a play order and the unparsed bytes they "
        "were read from");
  }
}

}  // namespace

// Flips the mark and leaves the layout number alone: 3 becomes 0x8003 and back. The body is not
// enciphered or deciphered here.
void PresentationFile::PresentationFileHeader::SetEncrypted(bool encrypted) {
  formatVersion = encrypted ? (formatVersion | k_encryptedBit) : (formatVersion & ~k_encryptedBit);
}

void PresentationFile::PresentationFileHeader::Read(const VF::FileHandle& stream, PresentationFileHeader& header) {
  VFSerialisation::ReadUInt16(stream, header.formatVersion);
  VFSerialisation::ReadUInt(stream, header.minBuildNumber);
  // The strings are stored without labels, so the order of this list is part of the format; Write
  // walks the same list.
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

PresentationFileNarration::PresentationFileNarration()
    : narrationRecording(Growable()), narrationThumbnail(Growable()), narrationAudioTrack(Growable()) {}

Raster PresentationFileNarration::GetRaster() const {
  if (!narrationThumbnail.Valid() || narrationThumbnail.GetSize() == 0) return Raster();
  // The copy shares its position with the member, and with every copy of this narration. That is
  // why the stream is rewound on each way out, and why two calls on copies must not run at the
  // same time.
  VF::FileHandle stream = narrationThumbnail;
  stream.Seek(0);
  Raster raster;
  try {
    VFSerialisation::Read(stream, raster);
  } catch (...) {
    stream.Seek(0);
    throw;
  }
  stream.Seek(0);
  return raster;
}

PresentationFile::ThumbnailGrabber::ThumbnailGrabber() : thumbnail(Growable()) {}

void PresentationFile::ThumbnailGrabber::Read(const VF::FileHandle& stream, ThumbnailGrabber& grabber) {
  PresentationFileHeader header;
  PresentationFileHeader::Read(stream, header);
  std::vector<std::string> tags;
  // The tags are thrown away, but they must be read because the preview begins where they end.
  VFSerialisation::Read(stream, tags);
  grabber.thumbnail = ReadBlob(stream, "preview");
}

PresentationFile::PresentationFile() : preview(Growable()) {}

void PresentationFile::Read(const VF::FileHandle& stream, PresentationFile& file) {
  PresentationFile read;
  PresentationFileHeader::Read(stream, read.header);
  // The masked version selects the layout, so a deciphered stream whose header still carries the
  // encrypted mark is read like a plain one.
  const std::uint16_t version = read.header.GetVersion();
  VFSerialisation::Read(stream, read.tags);
  read.preview = ReadBlob(stream, "preview");

  const std::size_t projectCount = ReadBoundedCount(stream, k_minProjectSize, "project list");
  read.projects.reserve(projectCount);
  for (std::size_t i = 0; i < projectCount; ++i) {
    NarrationProject& project = read.projects.emplace_back();
    VFSerialisation::ReadString(stream, project.name);
    VFSerialisation::ReadString(stream, project.hash);
    VFSerialisation::ReadString(stream, project.url);
  }

  const std::size_t fileCount = ReadBoundedCount(stream, k_minSupplementarySize, "supplementary file list");
  read.files.reserve(fileCount);
  for (std::size_t i = 0; i < fileCount; ++i) {
    SupplementaryFile& supplementary = read.files.emplace_back();
    // The name is read before the format so that a refusal of the format can say which file it
    // concerns.
    VFSerialisation::ReadString(stream, supplementary.name);
    supplementary.format = ReadFormat(stream, supplementary.name);
    supplementary.file = ReadBlob(stream, "supplementary file \"" + supplementary.name + "\"");
  }

  ReadItems(stream, version, read);
  // Reached only when every step succeeded; an exception on the way discards the local record
  // instead.
  file = std::move(read);
}

void PresentationFile::Write(const VF::FileHandle& stream, const PresentationFile& file) {
  // Must stay ahead of the first write, so that a refused record leaves the stream untouched.
  CheckWritable(file);
  const std::uint16_t version = file.header.GetVersion();
  VF::FileHandle target = stream;
  // Writes the version word as it is held, encrypted bit included, whereas the layout below
  // follows the masked version.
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

  VFSerialisation::WriteCount(target, file.narrations.size());
  for (const Narration& narration : file.narrations) WriteNarration(stream, version, narration);
  if (!NarrationLayout::RecordLayoutOf(version).itemsAndOrder) return;
  // The tail already begins with the module count and ends with the play order, so nothing may be
  // written before it in its place or after it.
  if (!file.unparsedLearningModuleTail.empty()) {
    WriteBytes(stream, file.unparsedLearningModuleTail.data(), file.unparsedLearningModuleTail.size(),
               "learning modules");
    return;
  }
  VFSerialisation::WriteCount(target, file.learningModules.size());
  for (const LearningModule& module : file.learningModules) LearningModule::Write(stream, module);
  VFSerialisation::WriteCount(target, file.presentationOrder.size());
  for (PresentationItemType type : file.presentationOrder) {
    VFSerialisation::WriteInt(target, static_cast<std::int32_t>(type));
  }
}
