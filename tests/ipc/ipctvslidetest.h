#pragma once
// The TV slide command (id 14) on the application's own full Core: a peer
// on a thread of the test asks over the engine's socket while the test
// thread draws the frames, and a loopback HTTP server
// (scripts/slide_server.py) stands in for the cloud site's slide service
// at the configured address, answering as each case scripts it and
// recording every request it receives. What the room must show is PIL's
// decoding and numpy's letterbox of the same file
// (scripts/slide_images.py); the stored file is compared with the served
// bytes, the display with its framebuffer read back and with a frame drawn
// where the room's display is in view.
#include <signal.h>

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "foundation/voxels/raster/raster.h"
#include "ipc/ipccommand.h"
#include "ipcappclient.h"
#include "roommanager/roommanager.h"
#include "support/childprocess.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace SlideTest {

namespace fs = std::filesystem;
using IpcAppTest::Answer;
using IpcAppTest::Lines;

constexpr std::uint32_t k_slideId = static_cast<std::uint32_t>(IpcCommandId::SetTVSlide);
inline const std::string k_set = "Set TV slide.";
inline const std::string k_invalid = "Invalid argument for setting TV slide.";
inline const std::string k_cannotOpen = "Could not open file.";
inline const std::string k_cannotRead = "Could not read file.";

inline std::string Scripts() { return VOXMIRA_TEST_SCRIPTS_DIR; }

inline std::string Python(const std::string& arguments, int* status = nullptr) {
  std::string output;
  const int code = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                               TestSupport::ShellQuote(Scripts() + "/slide_images.py") + " " +
                                               arguments + " 2>&1",
                                           &output);
  if (status != nullptr) *status = code;
  else EXPECT_EQ(code, 0) << output;
  return output;
}

// The slide service's stand-in, one process per test: started on a free
// port of 127.0.0.1, ended when the object goes (its standard input closes
// with us, so it cannot outlive the test either).
class SlideServer {
 public:
  // A server that says nothing in 20 s is not there.
  explicit SlideServer(const fs::path& folder)
      : m_plan(folder / "plan.json"),
        m_log(folder / "requests.log"),
        m_server({VOXMIRA_PYTHON, Scripts() + "/slide_server.py", "--plan", m_plan.string(), "--log", m_log.string(),
                  "--limit", "900"},
                 TestSupport::PortServer::Ending{.grace = std::chrono::milliseconds(0), .endSignal = SIGTERM}) {}
  SlideServer(const SlideServer&) = delete;
  SlideServer& operator=(const SlideServer&) = delete;

  int Port() const { return m_server.Port(); }
  std::string Address() const { return m_server.Address(); }

  // The answer to every request from now on.
  void Plan(const Json::Value& plan) const {
    const fs::path staged = m_plan.string() + ".new";
    TestSupport::WriteFileBytes(staged, TestSupport::CompactJson(plan));
    fs::rename(staged, m_plan);
  }
  // A valid slide: the file's bytes and the name to store them under.
  void ServeSlide(const fs::path& file, const std::string& fileName) const {
    Json::Value plan;
    plan["slide"]["file"] = file.string();
    plan["slide"]["fileName"] = fileName;
    Plan(plan);
  }

  // What the server has recorded so far: requests and events.
  std::vector<Json::Value> Records() const {
    std::vector<Json::Value> records;
    if (!fs::exists(m_log)) return records;
    for (const std::string& line : TestSupport::NonEmptyLines(TestSupport::ReadFileBytes(m_log))) {
      records.push_back(TestSupport::ParseJson(line));
    }
    return records;
  }
  std::vector<Json::Value> Requests() const {
    std::vector<Json::Value> requests;
    for (const Json::Value& record : Records()) {
      if (record.isMember("requestLine")) requests.push_back(record);
    }
    return requests;
  }
  void ClearLog() const { fs::remove(m_log); }

 private:
  fs::path m_plan;
  fs::path m_log;
  TestSupport::PortServer m_server;
};

// The values of a recorded request's header `name`, in the order received.
inline Lines HeaderValues(const Json::Value& request, const std::string& name) {
  Lines values;
  for (const Json::Value& pair : request["headers"]) {
    if (pair[0].asString() == name) values.push_back(pair[1].asString());
  }
  return values;
}

// The query as the server's urllib parsed it: key, value pairs in order.
inline std::vector<std::pair<std::string, std::string>> Query(const Json::Value& request) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Json::Value& pair : request["query"]) pairs.emplace_back(pair[0].asString(), pair[1].asString());
  return pairs;
}

// A case of slide_images.py's "cases": the picture and the frame numpy
// made of it.
struct PictureCase {
  std::string name;
  int width = 0;
  int height = 0;
  int channels = 0;
  int frameWidth = 0;
  int frameHeight = 0;
  int x = 0;
  int y = 0;
  bool refused = false;
};

inline std::vector<PictureCase> WritePictures(const fs::path& folder) {
  std::vector<PictureCase> cases;
  std::istringstream lines(Python("cases " + TestSupport::ShellQuote(folder.string())));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    PictureCase c;
    std::string second;
    words >> c.name >> second;
    if (second == "refused") {
      c.refused = true;
    } else {
      c.width = std::stoi(second);
      words >> c.height >> c.channels >> c.frameWidth >> c.frameHeight >> c.x >> c.y;
    }
    cases.push_back(c);
  }
  return cases;
}

inline Raster::DataType TypeOfChannels(int channels) {
  switch (channels) {
    case 1: return Raster::R8;
    case 3: return Raster::RGB8;
    default: return Raster::RGBA8;
  }
}

// A raster's rows packed, first row first.
inline std::string PackedRows(const Raster& raster) {
  std::string bytes;
  if (!raster.Valid()) return bytes;
  const glm::ivec3 size = raster.GetSize();
  const std::size_t row = raster.GetScanLineSize();
  for (int y = 0; y < size.y; ++y) {
    bytes.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, 0)), row);
  }
  return bytes;
}

// Where two packed pictures of `channels` bytes a pixel first differ.
inline std::string FirstDifference(const std::string& got, const std::string& want, int width, int channels) {
  if (got.size() != want.size()) {
    return std::to_string(got.size()) + " bytes instead of " + std::to_string(want.size());
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      const std::size_t pixel = i / static_cast<std::size_t>(channels);
      return "pixel (" + std::to_string(pixel % static_cast<std::size_t>(width)) + ", " +
             std::to_string(pixel / static_cast<std::size_t>(width)) + ") channel " + std::to_string(i % channels) +
             ": " + std::to_string(static_cast<unsigned char>(got[i])) + " instead of " +
             std::to_string(static_cast<unsigned char>(want[i]));
    }
  }
  return "";
}

// What the room shows and keeps: compared before and after every failure.
struct RoomState {
  int displayState = 0;
  bool hasSlide = false;
  int slideType = -1;
  glm::ivec3 slideSize{0};
  std::string slideRows;
  int fboWidth = 0;
  int fboHeight = 0;
  std::vector<std::uint8_t> fboPixels;

  bool operator==(const RoomState& other) const {
    return displayState == other.displayState && hasSlide == other.hasSlide && slideType == other.slideType &&
           slideSize == other.slideSize && slideRows == other.slideRows && fboWidth == other.fboWidth &&
           fboHeight == other.fboHeight && fboPixels == other.fboPixels;
  }
};

inline std::ostream& operator<<(std::ostream& out, const RoomState& s) {
  return out << "{display state " << s.displayState << ", slide "
             << (s.hasSlide ? std::to_string(s.slideSize.x) + " x " + std::to_string(s.slideSize.y) + " type " +
                                  std::to_string(s.slideType)
                            : std::string("none"))
             << ", framebuffer " << s.fboWidth << " x " << s.fboHeight << "}";
}

// The display's framebuffer, rows bottom first (the raster's first row
// first), RGBA.
inline std::vector<std::uint8_t> ReadDisplay(const RoomManager& room, int* width, int* height) {
  room.GetDisplayFrameBuffer().GetSize(*width, *height);
  VF::FBO& fbo = const_cast<VF::FBO&>(room.GetDisplayFrameBuffer());
  fbo.Bind();
  std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, *width, *height);
  fbo.UnbindAll();
  return pixels;
}

inline RoomState StateOf(const RoomManager& room) {
  RoomState s;
  s.displayState = room.GetDisplayState();
  const Raster& slide = room.GetSlideRaster();
  s.hasSlide = slide.Valid();
  if (s.hasSlide) {
    s.slideType = slide.GetDataType();
    s.slideSize = slide.GetSize();
    s.slideRows = PackedRows(slide);
  }
  s.fboPixels = ReadDisplay(room, &s.fboWidth, &s.fboHeight);
  return s;
}

// The RGB(A) the display must show for a packed frame of `channels`.
inline std::string DisplayOf(const std::string& frame, int channels) {
  std::string shown;
  for (std::size_t i = 0; i < frame.size(); i += static_cast<std::size_t>(channels)) {
    if (channels == 1) {
      shown.append(3, frame[i]);
    } else {
      shown.append(frame, i, 3);
    }
  }
  return shown;
}
inline std::string RgbOf(const std::vector<std::uint8_t>& rgba) {
  std::string rgb;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    rgb.append(reinterpret_cast<const char*>(&rgba[i]), 3);
  }
  return rgb;
}

class IpcSlide : public IpcAppGlTest {
 protected:
  void SetUp() override {
    IpcAppGlTest::SetUp();
    if (HasFatalFailure()) return;
    const char* home = std::getenv("VOXMIRA_HOME_ROOT");
    ASSERT_NE(home, nullptr) << "each test runs with a home of its own";
    m_home = fs::absolute(home);
    // The home outlives the run: slides of an earlier run are not this one's.
    fs::remove_all(Slides());
    m_server = std::make_unique<SlideServer>(m_dir.Path());
    ASSERT_GT(m_server->Port(), 0) << "the slide service's stand-in did not start";
    m_settings.SetString("cloudSiteAddress", m_server->Address());
    Frame();
  }
  void TearDown() override {
    m_server.reset();
    IpcAppGlTest::TearDown();
  }

  // The Pictures location holds the product's own folder.
  fs::path Slides() const { return m_home / "Pictures" / "Voxmira" / "VoxmiraSlides"; }
  RoomManager& Room() { return *m_core->GetRoom(); }

  // Sends the command and draws frames until its answer has ended or
  // `limit` has passed; the time the answer took.
  Answer Slide(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20),
               std::chrono::duration<double>* took = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    m_client->Ask(IpcAppTest::Message(k_slideId, text));
    const auto giveUp = start + limit;
    while (!m_client->Ended() && std::chrono::steady_clock::now() < giveUp) Frame();
    const Answer answer = m_client->Stop();
    if (took != nullptr) *took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(answer.ended) << "\"" << text << "\": no whole answer within " << limit.count()
                              << " s; lines so far: " << ::testing::PrintToString(answer.lines) << " "
                              << answer.fault;
    // The hand-over's frame has run by the time the answer is read.
    Frame();
    return answer;
  }
  Lines SlideLines(const std::string& text) { return Slide(text).lines; }

  std::vector<PictureCase> Pictures() {
    if (m_pictures.empty()) m_pictures = WritePictures(m_dir.Path());
    return m_pictures;
  }
  fs::path PictureFile(const std::string& name) const { return m_dir / (name + ".png"); }

  // Sets a valid slide, so that a failure has something to leave alone.
  void ShowFirstSlide() {
    const PictureCase first = Pictures().front();
    m_server->ServeSlide(PictureFile(first.name), "first.png");
    ASSERT_EQ(SlideLines("admin/first.png"), Lines{k_set});
    ASSERT_EQ(Room().GetDisplayState(), 1);
  }

  fs::path m_home;
  TestSupport::TempDir m_dir;
  std::unique_ptr<SlideServer> m_server;
  std::vector<PictureCase> m_pictures;
};

}  // namespace SlideTest
