// The narrators' voice of a presentation as one WAV file, the input of the
// speech-to-text step that makes the presentation's subtitles.
#include <cstring>

#include "audio/wavewriter.h"
#include "datalibraries/librarypaths.h"
#include "misc/logging.h"
#include "misc/textencodings.h"
#include "narration/narrationpackets.h"
#include "narration/presentationfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfserialisation.h"

namespace {

// Narrations recorded their voice at this rate; the stream does not say.
constexpr std::uint32_t k_transcriptionRate = 12000;
constexpr std::uint32_t k_voiceItem = static_cast<std::uint32_t>(IStateProcessor::Types::UserAudioBuffer);

void WarnVoiceItem(const char* what, double time, std::int64_t length) {
  Print(1, "The narration record at %.3f s holds a voice item of %lld bytes (%s)", time,
        static_cast<long long>(length), what);
  PrintFunc("File:%s\nline:%d\n", "audio/wavewriter", __LINE__);
}

}  // namespace

bool WaveWriter::ExportNarrationAudioForTranscription(PresentationFile presentation) {
  const std::string& title = presentation.header.title;
  // The title names a file in a shared folder: one that could reach outside
  // it is refused rather than written somewhere else.
  if (!LibraryPaths::IsPlainName(title + ".wav")) {
    Print(2, "The presentation title '%s' is not a plain file name; its voice is not exported", title.c_str());
    return false;
  }
  // The title goes through the wide form, as every name shown to the file
  // system does; one that does not convert leaves only the extension.
  const std::wstring wide = NarrowToWide(title);
  const std::string name = wide.empty() && !title.empty() ? std::string() : title;
  const std::string path = (VF::Path("WhisperInput") / (name + ".wav")).string();
  return WritePresentationVoice(std::move(presentation), path, VF::Location::ProgramData);
}

bool WaveWriter::WritePresentationVoice(PresentationFile presentation, const std::string& path, int location) {
  SetSampleRate(k_transcriptionRate);
  m_outputPath = path;
  m_location = location;
  m_blocks.clear();
  for (const PresentationFile::Narration& narration : presentation.narrations) {
    if (!narration.narrationRecording.Valid()) continue;
    StateSync::WorldState scratch;
    scratch.Reset();
    NarrationPackets::WalkItems(
        narration.narrationRecording, scratch,
        [&](const NarrationPackets::Record& record, const VF::FileHandle& packet, std::size_t itemStart,
            std::uint32_t type) {
          if (type != k_voiceItem) return false;
          std::int32_t user = 0;
          VFSerialisation::ReadInt(packet, user);
          if (user != 0) {
            packet.Seek(itemStart);
            return false;
          }
          double timestamp = 0.0;
          std::int32_t length = 0;
          VFSerialisation::ReadDouble(packet, timestamp);
          VFSerialisation::ReadInt(packet, length);
          const std::size_t remaining = record.packet.size() - packet.Tell();
          if (length < 0 || static_cast<std::size_t>(length) > remaining) {
            // Where the item ends is unknown, so nothing after it can be read.
            WarnVoiceItem(length < 0 ? "negative; the rest of its record is skipped"
                                     : "past its record's end; the rest of its record is skipped",
                          record.time, length);
            packet.Seek(record.packet.size());
            return true;
          }
          if (static_cast<std::size_t>(length) > k_blockBytes)
            WarnVoiceItem("longer than one block; its first block is kept", record.time, length);
          AddBuffer(record.packet.data() + packet.Tell(), static_cast<std::size_t>(length));
          packet.Seek(packet.Tell() + static_cast<std::size_t>(length));
          return true;
        });
  }
  return Write();
}
