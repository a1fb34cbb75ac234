#pragma once
// AudioRecorder: encodes the microphone into an audio file through FFmpeg,
// a ".wav" file (16-bit PCM) while a narration is recorded or an ".mp3" file
// for the voice recorder tool. It does not capture by itself: once a file is
// open the audio scene feeds it every voice block, and it closes the file
// when told to stop. Files are 16-bit mono at 48000 Hz; blocks captured at
// another voice rate are resampled to it. Frame thread only; no lock.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;
class AudioRecorderProbe;

class AudioRecorder {
 public:
  AudioRecorder();
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Opens `path` + ".wav" (format 1) or + ".mp3" (any other) and starts
  // recording. Refused while a recording runs.
  void Record(const std::string& path, int format);
  // One block of 16-bit mono samples at the current voice rate.
  void WriteSamples(const std::int16_t* samples, int bytes);
  // Encodes what is queued, drains the encoder and finishes the file.
  void StopRecording();
  // A new ".mp3" named by the date and time in the run's dated folder of
  // the music location.
  void RecordToSaveFolder();
  // The file names in the save folder; empty before its first recording.
  std::vector<std::string> GetRecordings() const;

  // The voice recorder tool's names: state 0 idle, 1 recording; a new
  // dated recording; the recording finished.
  int GetState() const { return m_recording; }
  void RecordNew() { RecordToSaveFolder(); }
  void Stop() { StopRecording(); }

  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
  bool IsRecording() const { return m_recording == 1; }
  const std::string& GetSaveFolder() const { return m_saveFolder; }
  // The file being written (empty when idle).
  const std::string& GetFileName() const { return m_fileName; }

 private:
  friend class AudioRecorderProbe;
  struct Pending;
  // Frees what a recording made and removes its partial file.
  void Abandon();
  // Sends every whole frame queued, and with `all` the rest as a last,
  // shorter frame.
  bool SendQueued(bool all);

  AVFormatContext* m_avFormatContext = nullptr;
  AVStream* m_audio_avstream = nullptr;
  AVFrame* m_audioFrame = nullptr;
  std::int64_t m_samplesWritten = 0;
  std::int64_t m_lastWrittenTimestamp = -1;
  int m_recording = 0;
  std::string m_saveFolder;
  std::pair<bool, bool> m_menusDirty{false, false};
  AVCodecContext* m_encoder = nullptr;
  std::string m_fileName;
  // The samples not yet sent and the resampler of the voice rate.
  std::unique_ptr<Pending> m_pending;
};
