#pragma once
// What the video decoder's tests share: clips made by the ffmpeg program
// (scripts/clip_oracle.py) into a folder of the test program's own, the
// oracle's verdicts on the pictures and on what the wave writer heard, a
// room of the decoder's own behind an address that stands for its Core (a
// narration player whose state the test sets, the notices the menus were
// asked to show), and hang guards for the decode thread.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/menufeedbackhost.h"
#include "support/mp4decoderprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "video/mp4decoder.h"

namespace VideoTest {

namespace fs = std::filesystem;

inline Json::Value Clip(const std::string& name, const std::string& kind, int width, int height,
                        const std::string& rate = "30", double seconds = 0.5, int channels = 0) {
  Json::Value clip(Json::objectValue);
  clip["name"] = name;
  clip["kind"] = kind;
  clip["width"] = width;
  clip["height"] = height;
  clip["rate"] = rate;
  clip["seconds"] = seconds;
  clip["channels"] = channels;
  return clip;
}

// Makes the clips into `folder`; false (and a failure) when ffmpeg could not.
inline bool MakeClips(const fs::path& folder, const std::vector<Json::Value>& clips) {
  Json::Value request(Json::objectValue);
  request["dir"] = folder.string();
  for (const Json::Value& clip : clips) request["clips"].append(clip);
  return TestSupport::RunScriptOracle("clip_oracle.py", "make", request)["ok"].asBool();
}

// The clips made once for all the programs of this build by the script's
// present content and the request: into a new folder beside the test
// program, renamed into place whole, so that programs running side by side
// either find it complete or make their own.
inline fs::path SharedClips(const std::vector<Json::Value>& clips) {
  Json::Value list(Json::arrayValue);
  for (const Json::Value& clip : clips) list.append(clip);
  const std::string key = TestSupport::ReadFileBytes(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/clip_oracle.py") +
                          list.toStyledString();
  const fs::path programs = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path made = programs / ("clips-" + std::to_string(std::hash<std::string>{}(key)));
  std::error_code error;
  if (fs::is_directory(made, error)) return made;
  const fs::path partial = made.string() + ".partial-" + std::to_string(::getpid());
  fs::remove_all(partial, error);
  fs::create_directories(partial, error);
  if (!MakeClips(partial, clips)) return {};
  fs::rename(partial, made, error);
  if (error) fs::remove_all(partial, error);
  return made;
}

// A picture's rows as the oracle reads them (RGBA rows have no padding).
inline std::string RasterBytes(const Raster& raster) {
  if (!raster.Valid()) return {};
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

// The oracle's verdict on `picture` against frame `frame` of the clip's
// video stream `stream` as ffmpeg decodes it, placed by `geometry`.
inline Json::Value Compare(const fs::path& folder, const Raster& picture, const std::string& clip, int videoWidth,
                           int videoHeight, const MP4Decoder::Geometry& geometry, int frame = 0, int stream = 0) {
  static int dumps = 0;
  const fs::path raw = folder / ("shown" + std::to_string(dumps++) + ".raw");
  TestSupport::WriteFileBytes(raw, RasterBytes(picture));
  Json::Value one(Json::objectValue);
  one["clip"] = clip;
  one["shown"] = raw.string();
  one["videoWidth"] = videoWidth;
  one["videoHeight"] = videoHeight;
  one["width"] = geometry.outputWidth;
  one["height"] = geometry.outputHeight;
  one["verticalOffset"] = geometry.verticalOffset;
  one["horizontalOffset"] = geometry.horizontalOffset;
  one["frame"] = frame;
  one["stream"] = stream;
  Json::Value request(Json::objectValue);
  request["cases"].append(one);
  return TestSupport::RunScriptOracle("clip_oracle.py", "compare", request)["cases"][0];
}

// Waits (a hang guard of 20 s) until `done` holds; its last answer.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class NoticeHost final : public MenuFeedbackHost {
 public:
  void MarkHiddenToolsDirty() override {}
  void RefreshChannelCheckboxes() override {}
  void RegenerateNarratorMenu() override {}
  void ReloadWristMenu(int, bool) override {}
  void ReloadProjectDependentMenus(int) override {}
  bool IsTransferFunctionShown() const override { return false; }
  bool ShowPrompt(const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&, const std::function<void()>&, const std::function<void()>&,
                  const std::function<void()>&) override {
    return false;
  }
  bool ShowNotice(const std::string& text, float seconds) override {
    if (notices.size() < 64) notices.emplace_back(text, seconds);
    return true;
  }
  std::vector<std::pair<std::string, float>> notices;
};

class NarrationHost final : public SessionHost {
 public:
  MultiplayerClient* Client() const override { return nullptr; }
  StateSync::WorldState* World() const override { return nullptr; }
  NarrationPlayer* Narration() const override { return &narration; }
  KeyFrameManager* KeyFrames() const override { return nullptr; }
  LearningModuleState* LearningModule() const override { return nullptr; }
  LearningModuleRecorderState* LearningModuleRecorder() const override { return nullptr; }
  mutable NarrationPlayer narration;
};

// The decoder's room: hosts registered for an address standing for a Core.
class DecoderRoom {
 public:
  DecoderRoom() {
    auto notices = std::make_unique<NoticeHost>();
    m_notices = notices.get();
    MenuFeedbackHost::Register(GetCore(), std::move(notices));
    auto session = std::make_unique<NarrationHost>();
    m_session = session.get();
    SessionHost::Register(GetCore(), std::move(session));
  }
  ~DecoderRoom() { RoomHostTable::RemoveAll(GetCore()); }
  DecoderRoom(const DecoderRoom&) = delete;
  DecoderRoom& operator=(const DecoderRoom&) = delete;

  Core* GetCore() { return reinterpret_cast<Core*>(&m_place); }
  std::vector<std::pair<std::string, float>>& Notices() { return m_notices->notices; }
  NarrationPlayer& Narration() { return m_session->narration; }

 private:
  char m_place = 0;
  NoticeHost* m_notices = nullptr;
  NarrationHost* m_session = nullptr;
};

}  // namespace VideoTest
