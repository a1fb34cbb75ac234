#include "narration/narrationfile.h"

#include <memory>
#include <stdexcept>

#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace {

VF::FileHandle EmptyStream() { return VF::FileHandle(std::make_shared<VF::MemoryFile>(nullptr, 0), VF::Path()); }

// A UInt64 length and the bytes, into a stream of their own. The length is
// believed only when the stream still holds that many bytes.
VF::FileHandle ReadBuffer(const VF::FileHandle& stream, const char* what) {
  std::uint64_t length = 0;
  VFSerialisation::ReadUInt64(stream, length);
  if (length > stream.BytesRemaining()) {
    throw std::runtime_error(std::string("IO Error. The narration's ") + what + " buffer claims " +
                             std::to_string(length) + " bytes, but only " + std::to_string(stream.BytesRemaining()) +
                             " remain");
  }
  auto buffer = std::make_shared<VF::MemoryFileAppenable>(static_cast<std::size_t>(length));
  if (!buffer->Valid() || (length != 0 && !stream.Read(buffer->GetPointer(), length))) {
    throw std::runtime_error(std::string("IO Error. Failed to read the narration's ") + what + " buffer");
  }
  return VF::FileHandle(buffer, VF::Path());
}

void WriteRaw(const VF::FileHandle& stream, const std::string& bytes, const char* what) {
  VF::FileHandle target = stream;
  if (!bytes.empty() && !target.Write(bytes.data(), bytes.size())) {
    throw std::runtime_error(std::string("IO Error. Failed to write the narration's ") + what);
  }
}

void WriteBuffer(const VF::FileHandle& stream, const VF::FileHandle& buffer, const char* what) {
  VF::FileHandle target = stream;
  // A buffer in memory is written from where it lies: recordings are large.
  if (buffer.Valid() && buffer.GetPointerConst() != nullptr) {
    VFSerialisation::WriteUInt64(target, buffer.GetSize());
    if (buffer.GetSize() != 0 && !target.Write(buffer.GetPointerConst(), buffer.GetSize())) {
      throw std::runtime_error(std::string("IO Error. Failed to write the narration's ") + what);
    }
    return;
  }
  const std::string bytes = buffer.Valid() ? buffer.ReadWhole() : std::string();
  VFSerialisation::WriteUInt64(target, bytes.size());
  WriteRaw(stream, bytes, what);
}

}  // namespace

NarrationFile::NarrationFile() : preview(EmptyStream()), audioTrack(EmptyStream()) {
  narration.recording = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
}

void NarrationFile::Read(const VF::FileHandle& stream) {
  VFSerialisation::Read(stream, header);
  VFSerialisation::Read(stream, projectNames);
  VFSerialisation::Read(stream, supplementaryFilePaths);
  VFSerialisation::ReadInt(stream, narration.narrationDurationSeconds);
  narration.recording = ReadBuffer(stream, "recording");
  preview = ReadBuffer(stream, "preview");
  audioTrack = header.formatVersion > 1 ? ReadBuffer(stream, "audio") : EmptyStream();
  narrationIndex.clear();
  seekThumbnails.clear();
  unparsedIndexTail.clear();
  if (header.formatVersion < 3) return;
  const std::size_t indexStart = stream.Tell();
  if (VFSerialisation::ReadCount(stream) != 0) {
    stream.Seek(indexStart);
    unparsedIndexTail = stream.ReadAll();
    stream.Seek(indexStart + unparsedIndexTail.size());
    return;
  }
  if (header.formatVersion > 3) VFSerialisation::Read(stream, seekThumbnails);
}

void NarrationFile::Write(const VF::FileHandle& stream) const {
  if (!narrationIndex.empty()) {
    throw std::runtime_error("Cannot write a narration with " + std::to_string(narrationIndex.size()) +
                             " seek index entries: this build has no stream form of the world state");
  }
  VFSerialisation::Write(stream, header);
  VFSerialisation::Write(stream, projectNames);
  VFSerialisation::Write(stream, supplementaryFilePaths);
  VF::FileHandle target = stream;
  VFSerialisation::WriteInt(target, narration.narrationDurationSeconds);
  WriteBuffer(stream, narration.recording, "recording");
  WriteBuffer(stream, preview, "preview");
  if (header.formatVersion > 1) WriteBuffer(stream, audioTrack, "audio track");
  if (header.formatVersion < 3) return;
  if (!unparsedIndexTail.empty()) {
    WriteRaw(stream, unparsedIndexTail, "seek index");
    return;
  }
  VFSerialisation::WriteCount(target, 0);
  if (header.formatVersion > 3) VFSerialisation::Write(stream, seekThumbnails);
}

namespace VFSerialisation {

void Codec<NarrationFile::NarrationFileHeader>::Write(WriteContext& context,
                                                       const NarrationFile::NarrationFileHeader& value) {
  WriteUInt16(context.file, value.formatVersion);
  WriteUInt(context.file, value.minBuildNumber);
}

void Codec<NarrationFile::NarrationFileHeader>::Read(const VF::FileHandle& file,
                                                      NarrationFile::NarrationFileHeader& value) {
  ReadUInt16(file, value.formatVersion);
  ReadUInt(file, value.minBuildNumber);
}

}  // namespace VFSerialisation
