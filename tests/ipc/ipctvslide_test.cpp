// The TV slide command (id 14) over the started application's socket
// against the loopback slide service: the request the service receives,
// the stored file and the room's frame for pictures of every shape and
// kind, the kept slide, the failures that change nothing in the room, the
// file names that would write outside the slides folder, the bound on the
// reply's size, and the slide as a person in the room sees it.
#include "ipctvslidetest.h"

namespace {

using namespace SlideTest;

TEST_F(IpcSlide, Request) {
  ASSERT_EQ(ConfigManager::GetStringVariable("cloudClientSecret"), "417");
  m_server->ServeSlide(PictureFile(Pictures().front().name), "s.png");

  struct RequestCase {
    const char* payload;
    const char* secret;  // set before the command; null keeps the setting
    const char* path;    // the request line's target, as sent
    std::vector<std::pair<std::string, std::string>> query;
  };
  const RequestCase cases[] = {
      {"admin42/deck-3.png", nullptr, "/getSlide?adminID=admin42&fileName=deck-3.png",
       {{"adminID", "admin42"}, {"fileName", "deck-3.png"}}},
      // Only field 0 counts.
      {"A/F\tsecond field", "903", "/getSlide?adminID=A&fileName=F", {{"adminID", "A"}, {"fileName", "F"}}},
      // Values that would add keys, blanks and bytes beyond ASCII arrive
      // encoded and decode to themselves.
      {"a&b=c/x y", nullptr, "/getSlide?adminID=a%26b%3Dc&fileName=x%20y", {{"adminID", "a&b=c"}, {"fileName", "x y"}}},
      {"id?#%/caf\xC3\xA9+1.png", nullptr, "/getSlide?adminID=id%3F%23%25&fileName=caf%C3%A9%2B1.png",
       {{"adminID", "id?#%"}, {"fileName", "caf\xC3\xA9+1.png"}}},
  };
  std::string secret = "417";
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.payload);
    if (c.secret != nullptr) {
      m_settings.SetString("cloudClientSecret", c.secret);
      secret = c.secret;
    }
    m_server->ClearLog();
    EXPECT_EQ(SlideLines(c.payload), Lines{k_set});
    const std::vector<Json::Value> requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json::Value& request = requests[0];
    EXPECT_EQ(request["method"].asString(), "GET");
    EXPECT_EQ(request["path"].asString(), c.path);
    EXPECT_EQ(Query(request), c.query);
    EXPECT_EQ(HeaderValues(request, "vxg-client-secret"), Lines{secret});
    EXPECT_EQ(HeaderValues(request, "Content-Type"), Lines{"application/json"});
  }
}

TEST_F(IpcSlide, Pictures) {
  const std::vector<PictureCase> cases = Pictures();
  ASSERT_GE(cases.size(), 10u);
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string served = TestSupport::ReadFileBytes(PictureFile(c.name));
    m_server->ServeSlide(PictureFile(c.name), "s.png");
    const Lines lines = SlideLines("admin/" + c.name + ".png");
    // Written whole, over what the last case left under the same name.
    EXPECT_EQ(FirstDifference(TestSupport::ReadFileBytes(Slides() / "s.png"), served, 1, 1), "");
    if (c.refused) {
      EXPECT_EQ(lines, Lines{k_cannotRead});
      continue;
    }
    ASSERT_EQ(lines, Lines{k_set});
    const std::string frame = TestSupport::ReadFileBytes(m_dir / (c.name + ".raw"));
    // The room keeps the frame as its slide and shows it.
    const Raster& slide = Room().GetSlideRaster();
    ASSERT_TRUE(slide.Valid());
    EXPECT_EQ(slide.GetDataType(), TypeOfChannels(c.channels));
    EXPECT_EQ(slide.GetSize(), glm::ivec3(c.frameWidth, c.frameHeight, 1));
    EXPECT_EQ(FirstDifference(PackedRows(slide), frame, c.frameWidth, c.channels), "");
    EXPECT_EQ(Room().GetDisplayState(), 1);
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> shown = ReadDisplay(Room(), &width, &height);
    EXPECT_EQ(width, c.frameWidth);
    EXPECT_EQ(height, c.frameHeight);
    EXPECT_EQ(FirstDifference(RgbOf(shown), DisplayOf(frame, c.channels), c.frameWidth, 3), "");
  }
}

TEST_F(IpcSlide, KeptSlide) {
  const PictureCase c = Pictures()[2];  // 400 x 200, into a 400 x 266 frame
  ASSERT_EQ(c.frameHeight, 266);
  ASSERT_EQ(c.y, 33);
  m_server->ServeSlide(PictureFile(c.name), "kept.png");
  ASSERT_EQ(SlideLines("admin/kept.png"), Lines{k_set});
  const std::string frame = TestSupport::ReadFileBytes(m_dir / (c.name + ".raw"));
  // Another picture over the display (a capture's, say) leaves the slide;
  // the room puts the slide back when it rebuilds its display.
  Room().DisplayRaster(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(8, 8, 1)), false);
  Room().DisplaySlideRaster();
  int width = 0;
  int height = 0;
  const std::vector<std::uint8_t> shown = ReadDisplay(Room(), &width, &height);
  ASSERT_EQ(glm::ivec2(width, height), glm::ivec2(400, 266));
  EXPECT_EQ(FirstDifference(RgbOf(shown), DisplayOf(frame, c.channels), width, 3), "");
  // Frames keep it there.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Room().GetDisplayState(), 1);
  EXPECT_EQ(FirstDifference(PackedRows(Room().GetSlideRaster()), frame, c.frameWidth, c.channels), "");
}

struct FailureCase {
  const char* name;
  std::string payload;
  std::string plan;  // JSON; "" keeps the valid slide of the fixture
  std::string reply;
  bool reachesServer;
  bool stored;  // the served file stays in the slides folder
};

TEST_F(IpcSlide, Failures) {
  ShowFirstSlide();
  if (HasFatalFailure()) return;
  const std::string png = PictureFile(Pictures().front().name).string();
  const std::string whole = TestSupport::ReadFileBytes(png);
  // The served file's Base64 (coreutils') with a stray byte a little way in.
  std::string encoded;
  ASSERT_EQ(TestSupport::RunCommand("base64 -w0 " + TestSupport::ShellQuote(png), &encoded), 0);
  ASSERT_GT(encoded.size(), 1000u);
  encoded[400] = '!';
  const std::string slide = "{\"slide\": {\"file\": " + TestSupport::JsonString(png) + ", \"fileName\": \"f.png\"}";
  const FailureCase cases[] = {
      {"one blank", " ", "", k_invalid, false, false},
      {"no slash", "nofield", "", k_invalid, false, false},
      {"a blank then more fields", " \tx/y", "", k_invalid, false, false},
      {"status 404", "admin/f.png", slide + ", \"status\": 404}", k_cannotOpen, true, false},
      {"status 500", "admin/f.png", slide + ", \"status\": 500}", k_cannotOpen, true, false},
      {"empty JSON", "admin/f.png", "{\"body\": \"{}\"}", k_cannotOpen, true, false},
      {"garbage JSON", "admin/f.png", "{\"body\": \"{\\\"data\\\": \\\"iVBORw0KGgo\"}", k_cannotOpen, true, false},
      {"a JSON array", "admin/f.png", "{\"body\": \"[1, 2]\"}", k_cannotOpen, true, false},
      {"HTML with 200", "admin/f.png",
       "{\"contentType\": \"text/html\", \"body\": \"<html><body>Sign in</body></html>\"}", k_cannotOpen, true,
       false},
      {"the slide as text/html", "admin/f.png", slide + ", \"contentType\": \"text/html\"}", k_cannotOpen, true,
       false},
      {"no fileName", "admin/f.png",
       "{\"slide\": {\"file\": " + TestSupport::JsonString(png) + "}}", k_cannotOpen, true, false},
      {"data not text", "admin/f.png", "{\"body\": \"{\\\"data\\\": 5, \\\"fileName\\\": \\\"f.png\\\"}\"}",
       k_cannotOpen, true, false},
      {"broken Base64", "admin/f.png",
       "{\"slide\": {\"file\": " + TestSupport::JsonString(png) + ", \"fileName\": \"f.png\", \"base64\": " +
           TestSupport::JsonString(encoded) + "}}",
       k_cannotRead, true, true},
      {"a PNG cut short", "admin/f.png",
       "{\"slide\": {\"file\": " + TestSupport::JsonString(png) + ", \"fileName\": \"f.png\", \"cut\": " +
           std::to_string(whole.size() / 2) + "}}",
       k_cannotRead, true, true},
      {"not a picture", "admin/f.png",
       "{\"slide\": {\"file\": " + TestSupport::JsonString(Scripts() + "/slide_server.py") +
           ", \"fileName\": \"f.png\"}}",
       k_cannotRead, true, true},
  };
  const RoomState before = StateOf(Room());
  ASSERT_TRUE(before.hasSlide);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Slides() / "f.png");
    m_server->Plan(c.plan.empty() ? TestSupport::ParseJson(slide + "}") : TestSupport::ParseJson(c.plan));
    m_server->ClearLog();
    EXPECT_EQ(SlideLines(c.payload), Lines{c.reply});
    EXPECT_EQ(m_server->Requests().size(), c.reachesServer ? 1u : 0u);
    EXPECT_EQ(fs::exists(Slides() / "f.png"), c.stored);
    if (c.stored && std::string(c.name) == "a PNG cut short") {
      const std::string stored = TestSupport::ReadFileBytes(Slides() / "f.png");
      EXPECT_EQ(FirstDifference(stored, whole.substr(0, whole.size() / 2), 1, 1), "");
    }
    EXPECT_EQ(StateOf(Room()), before);
  }
  // A grey picture with alpha is a picture the display cannot take.
  fs::remove_all(Slides() / "f.png");
  m_server->ServeSlide(PictureFile("s120x80greyalpha"), "f.png");
  EXPECT_EQ(SlideLines("admin/f.png"), Lines{k_cannotRead});
  EXPECT_TRUE(fs::exists(Slides() / "f.png"));
  EXPECT_EQ(StateOf(Room()), before);
  // A picture of a few bytes whose 3:2 frame (16500 x 11000) no display
  // texture holds: refused before it is decoded, not reported as shown.
  const fs::path tall = m_dir.Path() / "tall.png";
  ASSERT_EQ(TestSupport::RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                    "Image.new('L', (1, 11000), 128).save(sys.argv[1])\" " +
                                    TestSupport::ShellQuote(tall.string())),
            0);
  fs::remove_all(Slides() / "f.png");
  m_server->ServeSlide(tall, "f.png");
  EXPECT_EQ(SlideLines("admin/f.png"), Lines{k_cannotRead});
  EXPECT_EQ(StateOf(Room()), before);
  // No service at the address at all (nothing listens on port 1).
  m_settings.SetString("cloudSiteAddress", "http://127.0.0.1:1");
  EXPECT_EQ(SlideLines("admin/f.png"), Lines{k_cannotOpen});
  EXPECT_EQ(StateOf(Room()), before);
}

// File names from the network that would write outside the slides folder,
// or name no file: nothing is written anywhere in the home.
TEST_F(IpcSlide, FileNames) {
  ShowFirstSlide();
  if (HasFatalFailure()) return;
  const RoomState before = StateOf(Room());
  const fs::path png = PictureFile(Pictures().front().name);
  // Where "../x.png" would lead; the home outlives the run.
  const fs::path besides = Slides().parent_path() / "x.png";
  fs::remove(besides);
  // An absolute name, of a file in the test's own folder, outside the home.
  const fs::path outside = m_dir / "outside.png";
  for (const std::string& name : {std::string("../x.png"), std::string("a/b.png"), std::string(".."),
                                  std::string(""), std::string("."), std::string("a\\b.png"), outside.string(),
                                  std::string("../../Documents/x.png")}) {
    SCOPED_TRACE("\"" + name + "\"");
    // A folder "a" ready in the slides folder would take "a/b.png".
    fs::create_directories(Slides() / "a");
    const TestSupport::FolderState home = TestSupport::ReadFolderState(m_home);
    m_server->ServeSlide(png, name);
    EXPECT_EQ(SlideLines("admin/x.png"), Lines{k_cannotOpen});
    const TestSupport::FolderState after = TestSupport::ReadFolderState(m_home);
    for (const auto& [path, entry] : after) {
      const auto was = home.find(path);
      EXPECT_TRUE(was != home.end() && was->second == entry) << path << " was written";
    }
    for (const auto& [path, entry] : home) EXPECT_TRUE(after.count(path)) << path << " was removed";
    EXPECT_EQ(StateOf(Room()), before);
  }
  EXPECT_FALSE(fs::exists(besides));
  // Nor outside it, where an absolute name would lead.
  EXPECT_FALSE(fs::exists(outside));
}

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// A reply far beyond the 64 MiB a slide may take: the engine stops
// reading it instead of holding it.
TEST_F(IpcSlide, BodyLimit) {
  ShowFirstSlide();
  if (HasFatalFailure()) return;
  const RoomState before = StateOf(Room());
  constexpr std::uint64_t k_mib = 1 << 20;
  constexpr std::uint64_t k_total = 320 * k_mib;
  Json::Value plan;
  plan["stream"] = static_cast<Json::UInt64>(k_total);
  m_server->Plan(plan);
  // The peak so far forgotten: what follows is the reply's.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long peakBefore = PeakResidentKiB();
  EXPECT_EQ(SlideLines("admin/big.png"), Lines{k_cannotOpen});
  const long peakAfter = PeakResidentKiB();
  // The server notes how much it could send once the engine stopped
  // reading (a few MiB more than the limit sit in the sockets' buffers).
  Json::Value stream;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stream.isNull() && std::chrono::steady_clock::now() < giveUp) {
    for (const Json::Value& record : m_server->Records()) {
      if (record["event"].asString() == "stream") stream = record;
    }
    if (stream.isNull()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(stream.isNull()) << "the server did not finish its reply";
  EXPECT_FALSE(stream["complete"].asBool());
  EXPECT_LT(stream["sent"].asUInt64(), 100 * k_mib);
  // Holding the reply whole would take its 320 MiB at least. What reading
  // up to the limit costs varies with the allocator: the address
  // sanitizer's keeps every freed step of the growing buffer resident
  // (about 170 MiB in all), a plain build far less.
  EXPECT_LT(peakAfter - peakBefore, static_cast<long>(280 * 1024)) << "peak resident KiB " << peakBefore << " -> "
                                                                    << peakAfter;
  EXPECT_FALSE(fs::exists(Slides() / "big.png"));
  EXPECT_EQ(StateOf(Room()), before);
}

// Where the room's display "TV" lies in the room: the corners of its
// mesh's box, read back from its vertex buffer.
bool DisplayBox(RoomManager& room, glm::vec3* lo, glm::vec3* hi) {
  VF::SceneNode* tv = room.GetRoomModel() != nullptr ? room.GetRoomModel()->FindChild("TV") : nullptr;
  if (tv == nullptr || tv->GetProxies().empty() || !tv->GetProxies().front().GetMesh()) return false;
  VF::Mesh& mesh = *tv->GetProxies().front().GetMesh();
  const int count = mesh.GetVertexCount();
  const int stride = mesh.GetStride();
  const int offset = mesh.GetAttributeOffset(VF::Mesh::Attribute::Position);
  if (count <= 0 || stride <= 0 || offset < 0) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * static_cast<std::size_t>(stride));
  glBindBuffer(GL_ARRAY_BUFFER, mesh.GetVertexBuffer().GetVertexBufferId());
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const glm::mat4 world = tv->GetWorldMatrix();
  *lo = glm::vec3(1e30f);
  *hi = glm::vec3(-1e30f);
  for (int i = 0; i < count; ++i) {
    glm::vec3 p;
    std::memcpy(&p, &bytes[static_cast<std::size_t>(i) * static_cast<std::size_t>(stride) +
                           static_cast<std::size_t>(offset)],
                sizeof p);
    const glm::vec3 q(world * glm::vec4(p, 1.0f));
    *lo = glm::min(*lo, q);
    *hi = glm::max(*hi, q);
  }
  return true;
}

struct Blob {
  int count = 0;
  glm::dvec2 sum{0.0};
  glm::dvec2 Centre() const { return count > 0 ? sum / static_cast<double>(count) : glm::dvec2(-1.0); }
};

// The four quarters' colours in a frame (rows bottom first): red, green,
// blue, yellow.
std::vector<Blob> QuarterBlobs(const std::vector<std::uint8_t>& pixels, int width, int height) {
  std::vector<Blob> blobs(4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &pixels[static_cast<std::size_t>(4 * (y * width + x))];
      const int r = p[0];
      const int g = p[1];
      const int b = p[2];
      int which = -1;
      if (r > 80 && g * 3 < r && b * 3 < r) which = 0;
      else if (g > 80 && r * 3 < g && b * 3 < g) which = 1;
      else if (b > 80 && r * 3 < b && g * 3 < b) which = 2;
      else if (r > 80 && g > 80 && b * 3 < std::min(r, g) && std::abs(r - g) * 3 < std::max(r, g)) which = 3;
      if (which < 0) continue;
      ++blobs[static_cast<std::size_t>(which)].count;
      blobs[static_cast<std::size_t>(which)].sum += glm::dvec2(x, y);
    }
  }
  return blobs;
}

// What a person in the room sees: a frame drawn with the room shown and
// the camera in front of the display holds the slide's four quarters the
// right way up and the right way round.
TEST_F(IpcSlide, SeenInTheRoom) {
  constexpr int k_size = 256;
  // A single-sampled framebuffer, so that the frame can be read back.
  m_settings.SetBool("MSAA", false);
  AttachNullDevice(k_size);
  if (HasFatalFailure()) return;
  m_settings.SetInt("skyboxID", 0);
  Room().SetRoomVisibleState(true);
  glm::vec3 lo;
  glm::vec3 hi;
  ASSERT_TRUE(DisplayBox(Room(), &lo, &hi)) << "the room has no display mesh";
  const glm::vec3 centre = 0.5f * (lo + hi);
  const glm::vec3 extent = hi - lo;
  // The display is thin along one horizontal axis; the room lies on the
  // side of the origin.
  const int thin = extent.x < extent.y ? 0 : 1;
  ASSERT_LT(extent[thin], 0.2f * std::max(extent.x, extent.y)) << "the display is not upright";
  glm::vec3 normal(0.0f);
  normal[thin] = centre[thin] > 0.0f ? -1.0f : 1.0f;
  const float width = std::max(extent.x, extent.y);
  const glm::vec3 eye = centre + normal * (1.2f * width);
  const glm::vec3 d = glm::normalize(centre - eye);
  auto look = [&] {
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(std::atan2(d.y, d.x) - 1.5707963f);
    world->SetTranslation(eye);
    m_core->GetCamera()->SetDirection(d);
  };
  auto draw = [&] {
    look();
    m_app.DrawAll();
    const VF::FBO& framebuffer = m_device->GetFramebuffer();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer.m_id);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
  };
  Frame();
  // The room model's own picture on the display, red over blue, before
  // any slide: green and yellow come only from the slide.
  const std::vector<Blob> without = QuarterBlobs(draw(), k_size, k_size);

  const fs::path quarters = m_dir / "quarters.png";
  Python("quadrants " + TestSupport::ShellQuote(quarters.string()) + " 600 400");
  m_server->ServeSlide(quarters, "quarters.png");
  ASSERT_EQ(SlideLines("admin/quarters.png"), Lines{k_set});
  const std::vector<std::uint8_t> pixels = draw();
  const std::vector<Blob> with = QuarterBlobs(pixels, k_size, k_size);
  const char* names[] = {"red", "green", "blue", "yellow"};
  const int least = k_size * k_size / 100;
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(with[static_cast<std::size_t>(i)].count, least) << names[i] << " is not seen";
    if (i % 2 == 1) {
      EXPECT_LT(without[static_cast<std::size_t>(i)].count, least / 4) << names[i] << " is there without the slide";
    }
  }
  const glm::dvec2 red = with[0].Centre();
  const glm::dvec2 green = with[1].Centre();
  const glm::dvec2 blue = with[2].Centre();
  const glm::dvec2 yellow = with[3].Centre();
  // Rows are bottom first: "above" is a larger y.
  EXPECT_LT(red.x, green.x) << "the slide is mirrored";
  EXPECT_LT(blue.x, yellow.x) << "the slide is mirrored";
  EXPECT_GT(red.y, blue.y) << "the slide is upside down";
  EXPECT_GT(green.y, yellow.y) << "the slide is upside down";
  if (HasFailure()) {
    // The frame for a person to look at.
    const fs::path out = m_home / "ipcslide_seen.rgba";
    TestSupport::WriteFileBytes(out, std::string(pixels.begin(), pixels.end()));
    ADD_FAILURE() << "the frame (256 x 256 RGBA, bottom row first) is in " << out;
  }
}

}  // namespace
