// Colour channels ("COLORRGB") through the colour matrix: projects of one to
// four channels, each channel holding its own ball, drawn by the octree
// driver and compared with the numpy caster of docs/raymodel.md, which reads
// the same project file with the independent parser of the volume container.
#include <cstdint>
#include <cstring>
#include <limits>

#include "foundation/voxels/octree/brickcoordinates.h"
#include "octreecasterfixture.h"

namespace {

using OctreeCasterTesting::OctreeCasterTest;

// Where each channel's ball lies in the volume's -1 ... 1 box, its radius and
// its peak (a fraction of the sample type's range). No two are alike, so a
// channel drawn in another's colour shows.
struct Ball {
  glm::vec3 centre;
  float radius;
  float peak;
};
constexpr Ball k_balls[4] = {{{-0.4f, 0.0f, 0.1f}, 0.55f, 0.9f},
                             {{0.35f, 0.25f, -0.1f}, 0.5f, 0.7f},
                             {{0.0f, -0.45f, 0.3f}, 0.45f, 1.0f},
                             {{0.05f, 0.45f, -0.35f}, 0.4f, 0.8f}};

class OctreeChannelsTest : public OctreeCasterTest {
 protected:
  // A 128^3 project of 32^3 leaves, two levels below the root; the levels
  // above the leaves hold zeros (only leaves are drawn once settled).
  void WriteChannels(ProjectIO::DataType type, int channels) {
    const glm::ivec3 brick(32);
    const auto count = static_cast<ProjectIO::Channels>(channels);
    const Raster::DataType rasterType = ProjectIO::DataTypeAndChannelToRasterType(type, count);
    ASSERT_GE(static_cast<int>(rasterType), 0);
    const std::filesystem::path folder = m_dir / ("channels" + std::to_string(channels));
    std::filesystem::create_directories(folder);
    {
      ProjectIO::Project project = ProjectIO::CreateProject(folder, "octree");
      project.SetUnpaddedImageDimensions(brick * 4);
      project.Init(type, count, brick, 1, 2);
      const double top = type == ProjectIO::UINT8 ? 255.0 : 65535.0;
      for (int node = 0; node < 73; ++node) {
        Raster raster = Raster::ConstructEmpty(rasterType, brick);
        const std::size_t voxelBytes = raster.GetBytesPerVoxel();
        const std::size_t row = (brick.x * voxelBytes + 3) / 4 * 4;
        std::uint8_t* bytes = raster.GetData();
        const glm::ivec3 corner = node < 9 ? glm::ivec3(-1) : BrickIndexToCoordinates(node, 8, 2) * brick;
        for (int z = 0; corner.x >= 0 && z < brick.z; ++z)
          for (int y = 0; y < brick.y; ++y)
            for (int x = 0; x < brick.x; ++x)
              for (int c = 0; c < channels; ++c) {
                const glm::vec3 p = (glm::vec3(corner + glm::ivec3(x, y, z)) + 0.5f) / 64.0f - 1.0f;
                const float r = glm::length(p - k_balls[c].centre) / k_balls[c].radius;
                const double value = std::round(std::max(0.0f, 1.0f - r * r) * k_balls[c].peak * top);
                std::uint8_t* at = bytes + (z * brick.y + y) * row + x * voxelBytes;
                if (type == ProjectIO::UINT8) {
                  at[c] = static_cast<std::uint8_t>(value);
                } else {
                  const auto sample = static_cast<std::uint16_t>(value);
                  std::memcpy(at + 2 * c, &sample, 2);
                }
              }
        MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
        project.AddBlock(std::move(raster), 0, node, std::move(reservation), true);
      }
      project.FinilizeConversion();
      project.Close();
    }
    m_vxg = (folder / "octree" / "octree.vxg").string();
    ASSERT_TRUE(std::filesystem::exists(m_vxg));
    m_project = ProjectIO::OpenProject(folder / "octree");
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
  }

  // The per-channel sliders of one picture (slider values, before any
  // exponential), and the render's single sliders.
  struct Sliders {
    glm::vec3 brightness = glm::vec3(1.0f);
    float brightness4 = 1.0f;
    glm::vec4 contrast = glm::vec4(1.0f);
    glm::vec4 windowLow = glm::vec4(0.0f), windowHigh = glm::vec4(1.0f);
    glm::vec4 thresholdLow = glm::vec4(-4.0f), thresholdHigh = glm::vec4(0.0f);
    float masterBrightness = 1.0f;
    glm::vec2 masterWindow = glm::vec2(0.0f, 1.0f);
  };

  // Colour channels on in the current render with these sliders; gives the
  // caster's "channels" and "colorMatrix" members from the values the
  // programs receive.
  std::string ApplyChannels(const Sliders& s, const glm::mat4& matrix) {
    RenderSchemes::Render* render = m_schemes->GetCurrentRender();
    EXPECT_NE(render, nullptr);
    if (render == nullptr) return {};
    render->EnableOption("COLORRGB", true, false);
    EXPECT_TRUE(render->IsOptionEnabled("COLORRGB"));
    auto* brightness = render->GetVec3Uniform("Brightness");
    auto* brightness4 = render->GetFloatUniform("Brightness  Ch. 4");
    auto* contrast = render->GetVec4Uniform("Contrast");
    auto* windowLow = render->GetVec4Uniform("RGBA Window Low");
    auto* windowHigh = render->GetVec4Uniform("RGBA Window High");
    auto* thresholdLow = render->GetVec4Uniform("RGBA Threshold Low");
    auto* thresholdHigh = render->GetVec4Uniform("RGBA Threshold High");
    auto* master = render->GetFloatUniform("Brightness");
    auto* masterContrast = render->GetFloatUniform("Contrast");
    auto* masterWindow = render->GetVec2Uniform("Window");
    auto* masterThreshold = render->GetVec2Uniform("Threshold");
    const bool found = brightness && brightness4 && contrast && windowLow && windowHigh && thresholdLow &&
                       thresholdHigh && master && masterContrast && masterWindow && masterThreshold;
    EXPECT_TRUE(found) << "a channel slider is missing";
    if (!found) return {};
    // Brightness sliders are logarithmic: the programs receive exp(value).
    brightness->value = glm::log(s.brightness);
    brightness4->value = std::log(s.brightness4);
    contrast->value = s.contrast;
    windowLow->value = s.windowLow;
    windowHigh->value = s.windowHigh;
    thresholdLow->value = s.thresholdLow;
    thresholdHigh->value = s.thresholdHigh;
    master->value = std::log(s.masterBrightness);
    masterWindow->value = s.masterWindow;
    EXPECT_TRUE(m_renderer.SetColorMatrix(matrix));

    const auto number = [](float f) {
      char text[32];
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
      return std::string(text);
    };
    const auto list = [&](const float* v, int n) {
      std::string text = "[";
      for (int i = 0; i < n; ++i) text += (i > 0 ? "," : "") + number(v[i]);
      return text + "]";
    };
    const glm::vec3 b = brightness->GetShaderValue();
    const glm::vec4 gains(b, brightness4->GetShaderValue());
    const glm::vec4 c = contrast->GetShaderValue(), wl = windowLow->GetShaderValue(),
                    wh = windowHigh->GetShaderValue(), tl = thresholdLow->GetShaderValue(),
                    th = thresholdHigh->GetShaderValue();
    const glm::vec2 mw = masterWindow->GetShaderValue(), mt = masterThreshold->GetShaderValue();
    return ",\"channels\":{\"vxg\":\"" + m_vxg + "\",\"brightness\":" + list(&gains[0], 4) +
           ",\"contrast\":" + list(&c[0], 4) + ",\"windowLow\":" + list(&wl[0], 4) +
           ",\"windowHigh\":" + list(&wh[0], 4) + ",\"thresholdLow\":" + list(&tl[0], 4) +
           ",\"thresholdHigh\":" + list(&th[0], 4) + ",\"master\":{\"brightness\":" +
           number(master->GetShaderValue()) + ",\"contrast\":" + number(masterContrast->GetShaderValue()) +
           ",\"window\":" + list(&mw[0], 2) + ",\"threshold\":" + list(&mt[0], 2) + "}}" +
           ",\"colorMatrix\":" + list(&matrix[0][0], 16);
  }

  // Draws the settled leaves from `eye` and gives the caster's arguments for
  // the picture.
  std::string DrawCase(Case c, const Sliders& s, const glm::mat4& matrix, const glm::vec3& eye,
                       const std::string& name) {
    // The single window spans the whole range unless a row narrows it.
    c.window = 65535.0f;
    Prepare(c);
    c.extra = ApplyChannels(s, matrix);
    Look(eye);
    m_driver->SetFakeHeadPosition(eye);
    Settle();
    EXPECT_EQ(m_driver->GetDrawList().size(), 64u) << name;
    return WriteCase(c, Render(1.0f), name);
  }

  static glm::mat4 Columns(const glm::vec4& c0, const glm::vec4& c1, const glm::vec4& c2, const glm::vec4& c3) {
    glm::mat4 m;
    m[0] = c0;
    m[1] = c1;
    m[2] = c2;
    m[3] = c3;
    return m;
  }

  void TearDown() override {
    if (m_schemes)
      for (int i : {0, 1})
        if (RenderSchemes::Render* render = m_schemes->GetRender(i)) render->EnableOption("COLORRGB", false, false);
    m_renderer.SetColorMatrix(glm::mat4(1.0f));
    OctreeCasterTest::TearDown();
  }

  std::string m_vxg;
};

// Column c is the colour of channel c (red, green, blue, coverage share).
const glm::mat4 k_identity(1.0f);
// Channels 1 and 2 trade red and green; channels 3 and 4 trade blue and
// coverage.
const glm::mat4 k_swap = glm::mat4(glm::vec4(0, 1, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 0, 1),
                                   glm::vec4(0, 0, 1, 0));
// Mixed colours; channel 2 takes red away where it is bright (clamped at 0).
const glm::mat4 k_mix = glm::mat4(glm::vec4(1.0f, 0.5f, 0.0f, 0.0f), glm::vec4(-0.5f, 0.6f, 0.8f, 0.0f),
                                  glm::vec4(0.7f, 0.0f, 0.7f, 0.1f), glm::vec4(0.2f, 0.2f, 0.0f, 0.5f));

struct ChannelRow {
  const char* name;
  ProjectIO::DataType type;
  int channels;
};

// Two-, three- and four-channel projects (and one channel, whose brick reads
// as the first three channels), each through the identity, a swap and a
// mixing matrix, by maximum intensity and by compositing, with per-channel
// sliders that differ; one picture also along an axis, one with the single
// sliders narrowing every channel.
TEST_F(OctreeChannelsTest, ChannelsThroughTheColourMatrixMatchTheNumpyCaster) {
  const ChannelRow projects[] = {{"two channels of 8 bits", ProjectIO::UINT8, 2},
                                 {"three channels of 16 bits", ProjectIO::UINT16, 3},
                                 {"four channels of 16 bits", ProjectIO::UINT16, 4},
                                 {"one channel of 16 bits", ProjectIO::UINT16, 1}};
  Sliders plain;
  Sliders varied;
  varied.brightness = glm::vec3(1.4f, 0.8f, 1.1f);
  varied.brightness4 = 0.9f;
  varied.contrast = glm::vec4(1.0f, 1.3f, 0.7f, 1.2f);
  varied.windowLow = glm::vec4(0.05f, 0.0f, 0.1f, 0.0f);
  varied.windowHigh = glm::vec4(0.9f, 0.8f, 1.0f, 0.7f);
  // Channel 1's low threshold at about a fifth of its windowed range.
  varied.thresholdLow = glm::vec4(std::log(0.2f + 0.8f * std::exp(-4.0f)), -4.0f, -4.0f, -4.0f);
  Sliders narrowed = varied;
  narrowed.masterBrightness = 0.7f;
  narrowed.masterWindow = glm::vec2(0.1f, 0.85f);
  // Close enough that the box fills most of the picture.
  const glm::vec3 oblique(1.0f, 0.55f, 2.0f);
  const glm::vec3 axis(0.0f, 0.0f, 2.4f);
  // Small pictures keep the 36 casts of this test short.
  m_size = 32;
  for (const ChannelRow& project : projects) {
    SCOPED_TRACE(project.name);
    WriteChannels(project.type, project.channels);
    if (HasFatalFailure()) return;
    struct Picture {
      const char* name;
      const char* mode;
      const glm::mat4* matrix;
      const Sliders* sliders;
      glm::vec3 eye;
    };
    const Picture pictures[] = {{"identity mip", "mip", &k_identity, &plain, oblique},
                                {"swap mip", "mip", &k_swap, &varied, oblique},
                                {"mix mip", "mip", &k_mix, &varied, oblique},
                                {"identity composite", "composite", &k_identity, &varied, oblique},
                                {"swap composite", "composite", &k_swap, &plain, oblique},
                                {"mix composite", "composite", &k_mix, &varied, oblique},
                                {"swap mip along z", "mip", &k_swap, &varied, axis},
                                {"mix mip, single sliders narrowed", "mip", &k_mix, &narrowed, oblique},
                                {"mix composite, single sliders narrowed", "composite", &k_mix, &narrowed, oblique}};
    std::string arguments;
    std::vector<std::string> names;
    for (const Picture& p : pictures) {
      Case c;
      c.mode = p.mode;
      c.opacity = 1.5f;
      arguments += DrawCase(c, *p.sliders, *p.matrix, p.eye, "picture" + std::to_string(names.size()));
      names.push_back(p.name);
    }
    std::istringstream verdicts(RunCaster(arguments));
    for (const std::string& name : names) {
      std::string verdict;
      std::getline(verdicts, verdict);
      EXPECT_EQ(verdict.rfind("ok", 0), 0u) << name << ": " << verdict;
    }
  }
}

// A swapped matrix shows each channel in the other's colour, which the
// caster alone might not notice if both pictures were wrong the same way:
// the identity and the swap must differ, and the swap's red must be the
// identity's green.
TEST_F(OctreeChannelsTest, SwappingTwoColumnsSwapsTheColoursOnScreen) {
  WriteChannels(ProjectIO::UINT16, 2);
  ASSERT_FALSE(HasFatalFailure());
  m_size = 64;
  Case c;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const glm::mat4* matrix : {&k_identity, &k_swap}) {
    c.window = 65535.0f;
    Prepare(c);
    ApplyChannels(Sliders(), *matrix);
    Look(glm::vec3(0.0f, 0.0f, 2.9f));
    m_driver->SetFakeHeadPosition(glm::vec3(0.0f, 0.0f, 2.9f));
    Settle();
    pictures.push_back(Render(1.0f));
  }
  int lit = 0;
  for (std::size_t i = 0; i < pictures[0].size(); i += 4) {
    EXPECT_EQ(pictures[0][i], pictures[1][i + 1]) << "pixel " << i / 4;
    EXPECT_EQ(pictures[0][i + 1], pictures[1][i]) << "pixel " << i / 4;
    EXPECT_EQ(pictures[0][i + 2], 0) << "pixel " << i / 4;
    lit += pictures[0][i] > 40 && pictures[0][i + 1] < 10 ? 1 : 0;
  }
  EXPECT_GT(lit, 50) << "channel 1 alone shows nowhere";
}

// A colour matrix with a NaN or an infinite element is refused with a warning
// and the picture keeps the previous matrix.
TEST_F(OctreeChannelsTest, NonFiniteColourMatrixIsRefusedAndThePreviousOneDraws) {
  WriteChannels(ProjectIO::UINT16, 3);
  ASSERT_FALSE(HasFatalFailure());
  m_size = 48;
  Case c;
  c.window = 65535.0f;
  Prepare(c);
  c.extra = ApplyChannels(Sliders(), k_swap);
  for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    glm::mat4 broken = k_mix;
    broken[2][1] = bad;
    TestSupport::LogCapture log;
    EXPECT_FALSE(m_renderer.SetColorMatrix(broken));
    EXPECT_NE(log.Text().find("colour matrix"), std::string::npos) << log.Text();
    EXPECT_EQ(m_renderer.GetColorMatrix(), k_swap);
  }
  Look(glm::vec3(1.3f, 0.7f, 2.6f));
  m_driver->SetFakeHeadPosition(glm::vec3(1.3f, 0.7f, 2.6f));
  Settle();
  const std::string verdict = Cast(c, Render(1.0f));
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

}  // namespace
