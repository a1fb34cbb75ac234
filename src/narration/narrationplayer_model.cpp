#include <ctime>

#include "misc/logging.h"
#include "narration/narrationplayer.h"

namespace {
constexpr float k_playbackSpeeds[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
constexpr std::size_t k_recordHeaderBytes = sizeof(double) + sizeof(std::uint32_t);
}  // namespace

float NarrationPlayer::GetTrueRecordingDuration(const VF::FileHandle& recording) {
  if (!recording.Valid()) {
    Print(2, "Invalid narration file");
    return -1.0f;
  }
  const std::size_t remembered = recording.Tell();
  const std::size_t size = recording.GetSize();
  double last = 0.0;
  std::size_t position = 0;
  // Only the headers are read: a length is trusted no further than the
  // stream reaches, so a cut or lying record ends the walk.
  while (size - position >= k_recordHeaderBytes) {
    recording.Seek(position);
    double time = 0.0;
    std::uint32_t length = 0;
    if (!recording.ReadDouble(time) || !recording.ReadUInt(length)) break;
    last = time;
    const std::size_t body = position + k_recordHeaderBytes;
    if (length > size - body) break;
    position = body + length;
  }
  recording.Seek(remembered);
  return static_cast<float>(last);
}

std::string NarrationPlayer::GetTimeStampFilename() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string(text, length);
}

std::vector<float> NarrationPlayer::GetPlaybackSpeeds() {
  return std::vector<float>(std::begin(k_playbackSpeeds), std::end(k_playbackSpeeds));
}

Raster NarrationPlayer::FirstSeekThumbnailFrom(const std::map<double, Raster>& thumbnails, float seconds) {
  const auto found = thumbnails.lower_bound(static_cast<double>(seconds));
  return found == thumbnails.end() ? Raster() : found->second;
}
