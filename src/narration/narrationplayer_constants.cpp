// Rewriting what a narration recorded about its narrator (avatar, colour,
// voice loudness) and taking its audio track out.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "audio/mp3utils.h"
#include "datalibraries/librarypaths.h"
#include "datalibraries/narrationlibrary.h"
#include "misc/logging.h"
#include "narration/narrationhost.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "statesync/istateprocessor.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

using Types = IStateProcessor::Types;
constexpr std::uint32_t k_avatarUrls = IStateProcessor::Id(Types::UserAvatarURLs);
constexpr std::uint32_t k_avatarVersions = IStateProcessor::Id(Types::UserAvatarVersions);
constexpr std::uint32_t k_colors = IStateProcessor::Id(Types::UserColors);
constexpr std::uint32_t k_audioMeans = IStateProcessor::Id(Types::UserAudioBufferMeans);
// Loudness items hold one value per this many samples of the voice.
constexpr int k_samplesPerMean = 1354;

void LogLocation(int line) { PrintFunc("File:%s\nline:%d\n", "narration/narrationplayer", line); }

VF::FileHandle MemoryOver(std::string& bytes) {
  return VF::FileHandle(std::make_shared<VF::MemoryFileNoCopy>(bytes.data(), bytes.size()), VF::Path());
}

VF::FileHandle NewGrowable() { return VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()); }

void WriteRaw(VF::FileHandle& target, const char* data, std::size_t size) {
  if (size != 0 && !target.Write(data, size)) VFSerialisation::ThrowIOError("WriteByte", __LINE__);
}

// One item as it would travel: its type, user 0 and the value.
template <typename Writer>
std::string NarratorItem(std::uint32_t type, Writer writeValue) {
  VF::FileHandle item = NewGrowable();
  VFSerialisation::WriteUInt(item, type);
  VFSerialisation::WriteInt(item, 0);
  writeValue(item);
  return item.ReadWhole();
}

// Applies an item to a snapshot through the item's own processor, so that
// the snapshot takes the value exactly where a replay would put it.
void ApplyItem(StateSync::WorldState& state, std::string bytes) {
  const VF::FileHandle item = MemoryOver(bytes);
  StateProcessorRegister::ProcessState(&state, item, false);
}

// The byte position in the edited stream of `offset` in the old one: moved
// by the size changes of every record that starts before it.
std::uint64_t MovedOffset(const std::map<std::uint64_t, std::int64_t>& changes, std::uint64_t offset) {
  std::int64_t moved = 0;
  for (auto it = changes.begin(); it != changes.end() && it->first < offset; ++it) moved += it->second;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + moved);
}

struct Edit {
  bool avatar = false;
  bool color = false;
  std::string url;
  std::uint8_t version = 0;
  std::int32_t colorValue = 0;
};

// The edited copy of `recording`; `changes` gets each record's size change
// under the record's old start.
VF::FileHandle EditStream(const VF::FileHandle& recording, const Edit& edit,
                          std::map<std::uint64_t, std::int64_t>& changes) {
  VF::FileHandle source = recording;
  source.Seek(0);
  VF::FileHandle output = NewGrowable();
  StateSync::WorldState scratch;
  scratch.Reset();
  NarrationPackets::Record record;
  while (NarrationPackets::ReadRecord(source, record)) {
    VFSerialisation::WriteDouble(output, record.time);
    const std::size_t lengthAt = output.Tell();
    const std::uint32_t length = static_cast<std::uint32_t>(record.packet.size());
    VFSerialisation::WriteUInt(output, length);
    VF::FileHandle packet = MemoryOver(record.packet);
    std::int64_t change = 0;
    while (packet.Tell() < record.packet.size()) {
      const std::size_t itemStart = packet.Tell();
      std::uint32_t type = 0;
      VFSerialisation::ReadUInt(packet, type);
      const bool edited = (edit.avatar && (type == k_avatarUrls || type == k_avatarVersions)) ||
                          (edit.color && type == k_colors);
      if (edited) {
        std::int32_t user = 0;
        VFSerialisation::ReadInt(packet, user);
        if (user == 0) {
          VFSerialisation::WriteUInt(output, type);
          VFSerialisation::WriteInt(output, 0);
          if (type == k_avatarUrls) {
            std::string old;
            VFSerialisation::ReadString(packet, old);
            VFSerialisation::WriteString(output, edit.url);
            change += static_cast<std::int64_t>(edit.url.size()) - static_cast<std::int64_t>(old.size());
          } else if (type == k_avatarVersions) {
            std::uint8_t old = 0;
            VFSerialisation::ReadByte(packet, old);
            VFSerialisation::WriteByte(output, edit.version);
          } else {
            std::uint32_t old = 0;
            VFSerialisation::ReadUInt(packet, old);
            VFSerialisation::WriteUInt(output, static_cast<std::uint32_t>(edit.colorValue));
          }
          continue;
        }
      }
      if (!NarrationPackets::CopyStatePacket(packet, output, itemStart, &scratch)) {
        // Where this item ends is unknown: the rest of the record is kept
        // as it is rather than lost.
        NarrationPackets::WarnUnknownItem(type, record.time);
        WriteRaw(output, record.packet.data() + itemStart, record.packet.size() - itemStart);
        break;
      }
    }
    if (change != 0) {
      const std::size_t end = output.Tell();
      output.Seek(lengthAt);
      VFSerialisation::WriteUInt(output, static_cast<std::uint32_t>(static_cast<std::int64_t>(length) + change));
      output.Seek(end);
      changes[record.start] += change;
    }
  }
  return output;
}

bool EditFile(NarrationFile& file, const Edit& edit, std::map<std::uint64_t, std::int64_t>& changes) {
  if (!file.narration.recording.Valid()) {
    Print(2, "Invalid narration file");
    LogLocation(__LINE__);
    return false;
  }
  // Built whole before anything of the file changes: a stream that turns
  // out cut short leaves the narration as it was.
  VF::FileHandle edited = EditStream(file.narration.recording, edit, changes);
  for (auto& [time, entry] : file.narrationIndex) {
    if (edit.color)
      ApplyItem(entry.state, NarratorItem(k_colors, [&](VF::FileHandle& f) {
                  VFSerialisation::WriteUInt(f, static_cast<std::uint32_t>(edit.colorValue));
                }));
    if (edit.avatar) {
      ApplyItem(entry.state,
                NarratorItem(k_avatarVersions, [&](VF::FileHandle& f) { VFSerialisation::WriteByte(f, edit.version); }));
      ApplyItem(entry.state,
                NarratorItem(k_avatarUrls, [&](VF::FileHandle& f) { VFSerialisation::WriteString(f, edit.url); }));
    }
    entry.fileOffset = MovedOffset(changes, entry.fileOffset);
  }
  edited.Seek(0);
  file.narration.recording = edited;
  return true;
}

}  // namespace

bool NarrationPlayer::EditFileConstants(NarrationFile& file, bool editAvatar, bool editColor,
                                        const std::string& avatarUrl, std::uint8_t avatarVersion, std::int32_t color) {
  std::map<std::uint64_t, std::int64_t> changes;
  return EditFile(file, Edit{editAvatar, editColor, avatarUrl, avatarVersion, color}, changes);
}

void NarrationPlayer::EditConstants(const std::string& name, bool editAvatar, bool editColor,
                                    const std::string& avatarUrl, std::uint8_t avatarVersion, std::int32_t color) {
  NarrationLibrary* library = NarrationHost::LibraryOf(m_core);
  if (library == nullptr || !library->HasFile(name + ".vxn")) {
    ReadNarrationFile(name);  // says that the library has no such narration
    return;
  }
  NarrationFile file = ReadNarrationFile(name);
  // A narration that could not be read comes back as an empty record of
  // no format; storing it would replace the file with nothing.
  if (file.header.formatVersion == 0) return;
  try {
    if (!EditFileConstants(file, editAvatar, editColor, avatarUrl, avatarVersion, color)) return;
    library->UpdateNarrationFile(file, name);
  } catch (const std::exception& error) {
    Print(2, "The narration %s.vxn was not edited: %s", name.c_str(), error.what());
    LogLocation(__LINE__);
  }
}

bool NarrationPlayer::EditCurrentPlayingConstants(bool editAvatar, bool editColor, const std::string& avatarUrl,
                                                  std::uint8_t avatarVersion, std::int32_t color) {
  if (GetState() != Playing && GetState() != Paused) {
    Print(1, "No narration is playing; its constants are not edited");
    return false;
  }
  NarrationFile& file = m_members->playingNarration;
  const std::uint64_t position = m_recordStream.Valid() ? m_recordStream.Tell() : 0;
  try {
    NarrationFile edited = file;
    edited.narration.recording = m_recordStream;
    std::map<std::uint64_t, std::int64_t> changes;
    if (!EditFile(edited, Edit{editAvatar, editColor, avatarUrl, avatarVersion, color}, changes)) return false;
    file = edited;
    // Replay goes on where it was, in the edited bytes.
    m_recordStream = file.narration.recording;
    m_recordStream.Seek(MovedOffset(changes, position));
  } catch (const std::exception& error) {
    Print(2, "The playing narration %s was not edited: %s", m_playingNarrationName.c_str(), error.what());
    LogLocation(__LINE__);
    return false;
  }
  Seek(static_cast<float>(GetElapsedSeconds()));
  return true;
}

void NarrationPlayer::UpdateAudioMeans(VF::FileHandle& stream, const std::string& audioFile) {
  const auto [duration, values] = MP3Utils::GetAudioMagnitudes(audioFile, k_samplesPerMean);
  const double rate = duration > 0.0f ? static_cast<double>(values.size()) / duration : 0.0;
  const std::size_t position = stream.Tell();
  stream.Seek(0);
  StateSync::WorldState scratch;
  scratch.Reset();
  NarrationPackets::Record record;
  while (NarrationPackets::ReadRecord(stream, record)) {
    VF::FileHandle packet = MemoryOver(record.packet);
    bool changed = false;
    while (packet.Tell() < record.packet.size()) {
      const std::size_t itemStart = packet.Tell();
      std::uint32_t type = 0;
      VFSerialisation::ReadUInt(packet, type);
      if (type == k_audioMeans) {
        std::int32_t user = 0;
        VFSerialisation::ReadInt(packet, user);
        if (user == 0) {
          const double at = std::floor(rate * record.time);
          std::int32_t value = 0;
          if (std::isfinite(at) && at >= 0.0 && at < static_cast<double>(values.size()))
            value = values[static_cast<std::size_t>(at)];
          const std::size_t valueAt = packet.Tell();
          std::int32_t old = 0;
          VFSerialisation::ReadInt(packet, old);  // throws for an item cut short
          std::memcpy(record.packet.data() + valueAt, &value, sizeof value);
          changed = true;
          continue;
        }
      }
      packet.Seek(itemStart);
      if (StateProcessorRegister::ProcessState(&scratch, packet, false).outcome ==
          StateProcessorRegister::Outcome::UnknownType) {
        NarrationPackets::WarnUnknownItem(type, record.time);
        break;
      }
    }
    if (changed) {
      // Same length: the packet goes back where it was read from.
      const std::size_t end = stream.Tell();
      stream.Seek(end - record.packet.size());
      WriteRaw(stream, record.packet.data(), record.packet.size());
      stream.Seek(end);
    }
  }
  stream.Seek(position);
}

void NarrationPlayer::ExportAudioTrack(const std::string& name, const std::string& folder) {
  const NarrationFile file = ReadNarrationFile(name);
  if (!file.narration.recording.Valid() || file.header.formatVersion == 0) {
    Print(2, "Invalid narration file");
    LogLocation(__LINE__);
    return;
  }
  if (file.header.formatVersion < 4) {
    Print(2, "Exporting audio is not supported for old scenes");
    LogLocation(__LINE__);
    return;
  }
  if (!file.audioTrack.Valid()) return;
  const std::string track = file.audioTrack.ReadWhole();
  const std::string extension = track.compare(0, 4, "RIFF") == 0 ? ".wav" : ".mp3";
  // The name is a library file's name, so it is a plain one; checked all
  // the same, since the result is written outside the library.
  if (!LibraryPaths::IsPlainName(name + extension)) return;
  const std::filesystem::path path = std::filesystem::path(folder) / (name + extension);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    Print(1, "The audio track of %s cannot be written to %s", name.c_str(), path.string().c_str());
    return;
  }
  out.write(track.data(), static_cast<std::streamsize>(track.size()));
  if (!out) Print(1, "The audio track of %s was not written whole to %s", name.c_str(), path.string().c_str());
}
