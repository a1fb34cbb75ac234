// A scripted stand-in for 3i's SlideBook image reader library, loaded by
// the engine's SlideBook layer through the configured path. A "file" is a
// JSON script (see fakevendorcontrol.h for its members) that tells the
// captures, their texts and display values, and the failures to stage;
// planes follow FakeVendor::SlideBookSample. Every call on an object is
// recorded (FakeSlideBook_Calls), releases are counted, and calls that
// overlap in time are flagged.
//
// Built twice: complete, and (with FAKE_SLIDEBOOK_INCOMPLETE) without the
// factory, a library the layer must refuse.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "fakevendorpattern.h"
#include "platform/slidebooklibrary.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Plain containers, not guarded: the reader promises to serialise its
// calls, and a thread sanitizer build sees any overlap as a race here.
std::vector<std::string> g_calls;
std::string g_joined;
std::atomic<int> g_inFlight{0};
std::atomic<bool> g_overlapped{false};
std::atomic<int> g_releases{0};
std::atomic<int> g_live{0};
class Object;
// Made when first needed and never destroyed, so that what it holds stays
// reachable to the end.
std::vector<Object*>& Kept() {
  static auto* kept = new std::vector<Object*>;
  return *kept;
}

struct Flight {
  Flight() {
    if (g_inFlight.fetch_add(1) > 0) g_overlapped = true;
  }
  ~Flight() { g_inFlight.fetch_sub(1); }
};

class Object final : public Platform::SlideBookImageReader {
 public:
  explicit Object(Json::Value script) : m_script(std::move(script)), m_record(m_script.get("record", true).asBool()) {
    ++g_live;
  }

  void Release() override {
    Record("Release");
    ++g_releases;
    --g_live;
    delete this;
  }
  bool NeedsRelease() override {
    Record("NeedsRelease");
    const bool needed = m_script.get("releaseCheck", true).asBool();
    // An object the caller must not release stays the library's own.
    if (!needed) Kept().push_back(this);
    return needed;
  }
  int GetNumCaptures() override {
    Record("GetNumCaptures");
    return static_cast<int>(m_script["captures"].size());
  }
  int GetNumIndices(int capture) override { return Number("GetNumIndices", capture, "indices", 1); }
  int GetNumXColumns(int capture) override { return Number("GetNumXColumns", capture, "width", 0); }
  int GetNumYRows(int capture) override { return Number("GetNumYRows", capture, "height", 0); }
  int GetNumPlanes(int capture) override { return Number("GetNumPlanes", capture, "planes", 1); }
  int GetNumTimepoints(int capture) override { return Number("GetNumTimepoints", capture, "timePoints", 1); }
  int GetNumChannels(int capture) override { return Number("GetNumChannels", capture, "channels", 1); }
  void GetVoxelSize(int capture, float* x, float* y, float* z) override {
    Record("GetVoxelSize " + std::to_string(capture));
    const Json::Value& voxel = Capture(capture)["voxel"];
    if (voxel.isString() && voxel.asString() == "nan") {
      *x = *y = *z = std::numeric_limits<float>::quiet_NaN();
    } else if (voxel.isArray() && voxel.size() == 3) {
      *x = voxel[0].asFloat();
      *y = voxel[1].asFloat();
      *z = voxel[2].asFloat();
    }
  }
  int GetChannelName(char* buffer, int capture, int channel) override {
    Record("GetChannelName " + std::to_string(capture) + " " + std::to_string(channel));
    return Text(buffer, Capture(capture)["channelNames"].get(channel, "").asString());
  }
  std::uint16_t GetFirstDisplayValue(int capture, int channel) override {
    Record("GetFirstDisplayValue");
    return static_cast<std::uint16_t>(Capture(capture)["display"][channel].get(0u, 0).asUInt());
  }
  std::uint16_t GetSecondDisplayValue(int capture, int channel) override {
    Record("GetSecondDisplayValue");
    return static_cast<std::uint16_t>(Capture(capture)["display"][channel].get(1u, 0).asUInt());
  }
  float GetDisplayFactor(int capture, int channel) override {
    Record("GetDisplayFactor");
    return Capture(capture)["factors"].get(channel, 0.0).asFloat();
  }
  int GetCaptureName(char* buffer, int capture) override {
    Record("GetCaptureName " + std::to_string(capture));
    return Text(buffer, Capture(capture).get("name", "").asString());
  }
  int GetCaptureComments(char* buffer, int capture) override {
    Record("GetCaptureComments " + std::to_string(capture));
    return Text(buffer, Capture(capture).get("comments", "").asString());
  }
  int GetCaptureDate(char* buffer, int capture) override {
    Record("GetCaptureDate " + std::to_string(capture));
    return Text(buffer, Capture(capture).get("date", "").asString());
  }
  bool ReadImagePlaneBuf(std::uint16_t* buffer, int capture, int index, int timePoint, std::uint16_t plane,
                         int channel) override {
    Record("ReadImagePlaneBuf " + std::to_string(capture) + " " + std::to_string(index) + " " +
           std::to_string(timePoint) + " " + std::to_string(plane) + " " + std::to_string(channel));
    Flight flight;
    const int delay = m_script.get("planeDelayMicros", 0).asInt();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
    if (m_script.isMember("failPlane") && m_script["failPlane"].asInt() == plane) return false;
    const Json::Value& c = Capture(capture);
    const int width = c.get("width", 0).asInt();
    const int height = c.get("height", 0).asInt();
    if (timePoint < 0 || timePoint >= c.get("timePoints", 1).asInt() || plane >= c.get("planes", 1).asInt()) {
      return false;
    }
    // For timing the reader alone: one plane made once, copied out each time.
    if (m_script.get("samePlanes", false).asBool()) {
      if (m_plane.size() != static_cast<std::size_t>(width) * height) {
        m_plane.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) m_plane[y * width + x] = FakeVendor::SlideBookSample(0, 0, 0, 0, 0, x, y);
        }
      }
      std::memcpy(buffer, m_plane.data(), m_plane.size() * sizeof(std::uint16_t));
      return true;
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        buffer[y * width + x] = FakeVendor::SlideBookSample(capture, index, timePoint, plane, channel, x, y);
      }
    }
    return true;
  }

 private:
  ~Object() = default;

  void Record(const std::string& call) {
    Flight flight;
    if (m_record) g_calls.push_back(call);
  }
  const Json::Value& Capture(int capture) const {
    static const Json::Value none(Json::objectValue);
    const Json::Value& captures = m_script["captures"];
    return capture >= 0 && capture < static_cast<int>(captures.size()) ? captures[capture] : none;
  }
  int Number(const char* call, int capture, const char* member, int absent) {
    Record(std::string(call) + " " + std::to_string(capture));
    return Capture(capture).get(member, absent).asInt();
  }
  // With a null buffer the length; with one the text, and with "overlongTexts"
  // a few characters more than the length told, without a terminator.
  int Text(char* buffer, const std::string& text) {
    const bool overlong = m_script.get("overlongTexts", false).asBool();
    if (buffer == nullptr) return static_cast<int>(text.size());
    const std::string written = overlong ? text + "-and-more" : text;
    std::memcpy(buffer, written.data(), written.size());
    return static_cast<int>(written.size());
  }

  Json::Value m_script;
  // Off for timing runs, whose calls would pile up.
  bool m_record;
  std::vector<std::uint16_t> m_plane;
};

}  // namespace

#ifndef FAKE_SLIDEBOOK_INCOMPLETE
FAKE_EXPORT Platform::SlideBookImageReader* CreateSlideBookImageReader(const char* path, int flags) {
  {
    Flight flight;
    g_calls.push_back(std::string("factory ") + path + " " + std::to_string(flags));
  }
  std::ifstream stream(path);
  Json::Value script;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!stream || !Json::parseFromStream(builder, stream, &script, &errors) || !script.isObject()) return nullptr;
  if (script.get("noObject", false).asBool()) return nullptr;
  return new Object(script);
}
#endif

FAKE_EXPORT const char* FakeSlideBook_Calls() {
  g_joined.clear();
  for (const std::string& call : g_calls) g_joined += call + "\n";
  return g_joined.c_str();
}
FAKE_EXPORT void FakeSlideBook_ClearCalls() { g_calls.clear(); }
FAKE_EXPORT int FakeSlideBook_Releases() { return g_releases.load(); }
FAKE_EXPORT int FakeSlideBook_LiveObjects() { return g_live.load(); }
FAKE_EXPORT int FakeSlideBook_Overlapped() { return g_overlapped.load() ? 1 : 0; }
