// What a user sees of the saved ray-caster sites, with GL: the labels'
// textures (measured at 96 dpi in the Small and Medium styles), the frame
// in which each label's text stands at the pixel numpy projects its point
// to, tied to its box by the leader line, and shows its site number while an
// export runs; the exported picture read back by PIL at 1024 x 1024; and
// more labels than the label texture cache keeps, each still with its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "capture/capturemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "projects/openedprojectgltest.h"
#include "raycaster/raycaster.h"
#include "support/glprojectframe.h"
#include "support/oraclewords.h"
#include "support/raycasterprobe.h"
#include "support/settingsscope.h"
#include "support/texturereadback.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexture.h"

namespace fs = std::filesystem;

namespace {

using Site = RayCaster::SavedSite;

// Runs sites_pictures.py in the shell and returns what it printed. The script's path is quoted
// here but the arguments go in as they are, so callers must quote their own paths. stderr is
// merged into the output: a failing script shows its message, and a stray warning would also land
// in what the callers parse. A non-zero exit is a non-fatal failure, so the output is returned
// even then.
std::string Pictures(const std::string& arguments) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/sites_pictures.py") +
                              " " + arguments;
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << command << "\n" << output;
  return output;
}

// The measured values are constants and only the box's place follows x, so labels saved at
// different places are built from the same figures and differ by their number.
Site MakeSite(float x) {
  Site s;
  s.averageThickness = 3.5f;
  s.averageGrayLevel = 120.0f;
  s.porosity = 0.25f;
  s.siteGrayLevelSum = 50000.0;
  s.crossSectionalArea = 4.0f;
  s.bandVoxelCount = 300.0;
  s.solidGrayLevelSum = 40000.0;
  // The scale applies first and the translation after it, so x is not shrunk: the unit box's
  // corner (1, 1, 1) lands at (x + 0.2, 0, 0.2).
  s.transform =
      glm::translate(glm::mat4(1.0f), glm::vec3(x, -0.2f, 0.0f)) * glm::scale(glm::mat4(1.0f), glm::vec3(0.2f));
  return s;
}

class RayCasterSitesGlTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this line the
    // code below would run on a half-made session.
    if (HasFatalFailure()) return;
    m_core.AddObjectScene();
    m_core.AddLibraryAndCaptures();
    m_core.LoadFontStyles();
    ASSERT_TRUE(TextEngine::GetInstance().IsInitialised());
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_settings.SetBool("showBoundingBox", false);
    m_project = TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / "bright", 8, 1.0f, "\xce\xbcm");
    // Shown at 1.5 times the scale at which it fills a room unit: the labels'
    // size follows that ratio (1/1000 of a room unit at 1).
    TestSupport::ShowAtRoomOrigin(m_core, *m_project, 1.5f * m_project->GetTransformation()->GetFitScale());
    // Labels are made inside the frames of a running application.
    VF::Camera camera;
    TestSupport::Aim(camera, glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    m_project->Update(1.0f / 60.0f);
    TestSupport::RenderFrame(*m_project, camera, 16);
    // Exports from an earlier run would spoil the count of one picture and one CSV in the export
    // test.
    fs::remove_all(VF::FileSystem::GetAbsolutePath(VF::Path("RayCaster"), VF::Location::Documents));
  }
  // The project is let go first, then the engine's shader, then the engine itself, and the base
  // fixture ends last, since these steps still need what it set up.
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    OpenedProjectGlTest::TearDown();
  }

  RayCaster& Caster() { return *m_project->GetRayCaster(); }

  // Puts finished results into the caster through the probe, so no cast is needed, then saves them
  // and makes their label. Each call adds one label at the end of GetLabels(), so the n-th call's
  // label has index n - 1 and shows the number n.
  void SaveAt(const Site& site) {
    RayCasterProbe::SetResults(Caster(), site, site.transform, false);
    Caster().SetMeasurementPending(true);
    Caster().SaveSite();
    Caster().UpdateMeasurementLabels(site.transform);
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
};

TEST_F(RayCasterSitesGlTest, LabelTexturesAreTheTextAndTheNumberMeasuredAt96Dpi) {
  for (const float x : {-2.0f, 0.0f, 2.0f}) SaveAt(MakeSite(x));
  TextEngine& engine = TextEngine::GetInstance();
  ASSERT_TRUE(engine.IsInitialised());
  // The engine is one instance shared by the whole process. Its DPI is kept here and put back
  // after the measurements, or later tests would make their labels at 72.
  const glm::ivec2 dpi = engine.GetDPI();
  const glm::ivec4 white(255);
  // A reference into the caster's own list: saving another site while it is in use could leave it
  // dangling.
  const RayCaster::SiteLabel& third = Caster().GetLabels()[2];
  ProjectIO::Project file = m_project->GetProjectFile();
  // The expected text is built again from an equal site and the project's own calibration, so the
  // sizes below are measured on the string the label should hold.
  const std::string text =
      RayCaster::LabelText(MakeSite(2.0f), RayCaster::Derive(MakeSite(2.0f), RayCaster::ReadCalibration(file)),
                           "\xce\xbcm");
  engine.SetDPI(96, 96);
  const glm::ivec2 textSize = engine.MeasureText(text, white, engine.GetFontStyle("Small"));
  const glm::ivec2 numberSize = engine.MeasureText("3", white, engine.GetFontStyle("Medium"));
  // The same text is measured at a second DPI because equality at 96 proves something only if the
  // size depends on the DPI at all.
  engine.SetDPI(72, 72);
  const glm::ivec2 textSizeAt72 = engine.MeasureText(text, white, engine.GetFontStyle("Small"));
  engine.SetDPI(dpi.x, dpi.y);
  EXPECT_EQ(third.textSize, textSize);
  EXPECT_NE(textSize, textSizeAt72) << "the DPI shows in the size";
  EXPECT_EQ(third.numberSize, numberSize) << "the third label's number is \"3\"";
  ASSERT_NE(third.textTexture, nullptr);
  ASSERT_NE(third.numberTexture, nullptr);
  const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*third.textTexture);
  EXPECT_EQ(glm::ivec2(texels.width, texels.height), textSize);
  // Counts texels whose red byte is above half. The bounds further down are loose on purpose: they
  // tell drawn glyphs from an empty texture without tying the test to one font rasteriser.
  int lit = 0;
  for (int y = 0; y < texels.height; ++y)
    for (int x = 0; x < texels.width; ++x) lit += texels.At(x, y)[0] > 128 ? 1 : 0;
  const TestSupport::TextureTexels number = TestSupport::ReadTextureRGBA(*third.numberTexture);
  int numberLit = 0;
  for (int y = 0; y < number.height; ++y)
    for (int x = 0; x < number.width; ++x) numberLit += number.At(x, y)[0] > 128 ? 1 : 0;
  EXPECT_GT(numberLit, 5) << "a white number";
  EXPECT_GT(lit, 100) << "white text on the texture";
}

// Two labels are saved and dragged, one frame is drawn with their texts and one during an export,
// and both are sampled at the same projected pixels. The second frame is then handed to the
// capture receiver, which plays the part of the real capture and lets the export finish.
TEST_F(RayCasterSitesGlTest, AFrameShowsEachLabelsTextTiedToItsBoxAndItsNumberDuringAnExport) {
  const std::vector<float> places = {-1.3f, 0.9f};
  for (const float x : places) SaveAt(MakeSite(x));
  constexpr int k_size = 256;
  const glm::vec3 eye(0.0f, 0.0f, 1.0f), target(0.0f), up(0.0f, 1.0f, 0.0f);
  VF::Camera camera;
  TestSupport::Aim(camera, eye, target, up);
  // Keeps a frame's raw pixels in the output folder and has the script turn them into a PNG to
  // look at. The only check is the script's exit code.
  const auto keep = [&](const std::vector<std::uint8_t>& pixels, const std::string& stem) {
    const TestSupport::KeptFrame kept = TestSupport::KeepFrame(VOXMIRA_TEST_OUTPUT_DIR, stem, pixels);
    Pictures("png " + TestSupport::ShellQuote(kept.raw.string()) + " " + std::to_string(k_size) + " " +
             TestSupport::ShellQuote(kept.png.string()));
  };
  // The user drags each label up, away from its box: the leader line runs
  // from the box's corner to it.
  const glm::mat4 model = m_project->GetTransformation()->GetModelMatrix();
  for (const RayCaster::SiteLabel& label : Caster().GetLabels()) {
    auto* point = dynamic_cast<InteractivePointDualTransformation*>(label.labelObject.get());
    ASSERT_NE(point, nullptr);
    // The drag is given in room space. The label must carry it into its project point by itself,
    // which the next two lines check with the inverse model matrix.
    point->SetTransform(glm::translate(glm::mat4(1.0f), point->GetPosition() + glm::vec3(0.0f, 0.2f, 0.0f)));
    const glm::vec3 expected(glm::inverse(model) * glm::vec4(point->GetPosition(), 1.0f));
    ASSERT_LT(glm::length(point->GetSecondPosition() - expected), 1e-5f);
  }
  std::vector<std::uint8_t> texts = TestSupport::SettledFrame(*m_project, camera, k_size);
  keep(texts, "sites_labels");

  // Per label: its point (the text's middle) and the middle of its leader
  // line, projected by numpy.
  std::vector<glm::vec3> points;
  // Two points go in per label, so label n has its text at index 2n and the middle of its leader
  // line at 2n + 1. The sampling loops below rely on this order.
  for (const RayCaster::SiteLabel& label : Caster().GetLabels()) {
    const auto* point = dynamic_cast<const InteractivePointDualTransformation*>(label.labelObject.get());
    ASSERT_NE(point, nullptr);
    const glm::vec3 corner(label.transform * glm::vec4(1.0f));
    points.push_back(point->GetSecondPosition());
    points.push_back(0.5f * (corner + point->GetSecondPosition()));
  }
  // The eye, target and up vectors are the ones given to Aim above. If the two drift apart, the
  // pixels looked up no longer belong to the frame drawn.
  std::string arguments = "pixels " + std::to_string(k_size) + " " + TestSupport::Point(eye) + " " +
                          TestSupport::Point(target) + " " + TestSupport::Point(up) + " 60 0.01 10 " +
                          TestSupport::MatrixText(m_project->GetTransformation()->GetModelMatrix());
  for (const glm::vec3& p : points) arguments += " " + TestSupport::Point(p);
  std::istringstream in(Pictures(arguments));
  std::vector<glm::ivec2> at(points.size());
  for (glm::ivec2& p : at) {
    ASSERT_TRUE(in >> p.x >> p.y);
    // The largest window sampled below reaches 10 pixels sideways and 6 up and down, so a margin
    // of 12 keeps the index arithmetic inside the frame.
    ASSERT_TRUE(p.x >= 12 && p.y >= 12 && p.x < k_size - 12 && p.y < k_size - 12) << p.x << "," << p.y;
  }
  // The smallest of the red, green and blue bytes: a pixel counts as lit only when it is light in
  // all three, so a strongly coloured one reads as dark. With four bytes per pixel, x = 3, y = 2
  // starts at byte (2 * 256 + 3) * 4 = 2060.
  const auto white = [&](const std::vector<std::uint8_t>& pixels, int x, int y) {
    const std::size_t i = static_cast<std::size_t>((y * k_size + x) * 4);
    return std::min<int>(pixels[i], std::min<int>(pixels[i + 1], pixels[i + 2]));
  };
  // Lit pixels (brighter than the black background by more than the
  // blending's rim) in a window about `p`, and the window's bytes.
  const auto window = [&](const std::vector<std::uint8_t>& pixels, glm::ivec2 p, int rx, int ry,
                          std::vector<int>* bytes, int threshold = 20) {
    // A window of rx = 10, ry = 6 covers 21 * 13 = 273 pixels. The bytes are appended row by row,
    // so two windows of the same size can be compared element by element.
    int lit = 0;
    for (int dy = -ry; dy <= ry; ++dy)
      for (int dx = -rx; dx <= rx; ++dx) {
        const int w = white(pixels, p.x + dx, p.y + dy);
        lit += w > threshold ? 1 : 0;
        if (bytes != nullptr) bytes->push_back(w);
      }
    return lit;
  };
  for (std::size_t n = 0; n < places.size(); ++n) {
    SCOPED_TRACE("label " + std::to_string(n));
    EXPECT_GT(window(texts, at[2 * n], 10, 6, nullptr), 8) << "no text at " << at[2 * n].x << "," << at[2 * n].y;
    // The thin grey line glows dimly (and with gaps) over the black room.
    EXPECT_GT(window(texts, at[2 * n + 1], 1, 4, nullptr, 0), 0)
        << "no leader line at " << at[2 * n + 1].x << "," << at[2 * n + 1].y;
  }

  // During an export the labels show their numbers: other pixels there.
  Caster().SetExportRequested(true);
  // This step sees the request, writes the CSV and installs the capture receiver. The frame must
  // be drawn after it and before a picture is pushed, the span in which the labels show numbers.
  m_project->Update(1.0f / 60.0f);
  const std::vector<std::uint8_t> numbers = TestSupport::RenderFrame(*m_project, camera, k_size);
  keep(numbers, "sites_numbers");
  for (std::size_t n = 0; n < places.size(); ++n) {
    SCOPED_TRACE("label " + std::to_string(n));
    std::vector<int> before, during;
    window(texts, at[2 * n], 10, 6, &before);
    const int lit = window(numbers, at[2 * n], 10, 6, &during);
    EXPECT_GT(lit, 2) << "no number at " << at[2 * n].x << "," << at[2 * n].y;
    EXPECT_NE(before, during) << "the number's pixels are the text's";
  }

  // The capture arrives: the picture is written beside the CSV at 1024 x
  // 1024 and the labels go back to their texts.
  CaptureManager* capture = m_core.GetCaptureManager();
  // Without a receiver the push below would go through a null pointer, so the test stops here.
  ASSERT_NE(capture->GetCaptureReceiver(), nullptr);
  // The raster holds 256 * 256 * 4 = 262144 bytes, exactly the size of the RGBA frame copied into
  // it.
  Raster frame = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(k_size, k_size, 1));
  std::copy(numbers.begin(), numbers.end(), frame.GetData());
  capture->GetCaptureReceiver()->PushFrame(frame);
  EXPECT_FALSE(capture->GetIsThumbnailCapture());
  // A finished task may leave another to be run, so the wait is repeated up to three times while
  // the export is still open. The bound keeps a stuck export from hanging the test.
  for (int i = 0; i < 3 && Caster().IsExportRequested(); ++i) TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_FALSE(Caster().IsExportRequested());
  const fs::path folder = VF::FileSystem::GetAbsolutePath(VF::Path("RayCaster"), VF::Location::Documents);
  std::vector<fs::path> pngs, csvs;
  // Whatever is not a PNG is counted as a CSV, so an unexpected third file also breaks one of the
  // two counts below.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    (entry.path().extension() == ".png" ? pngs : csvs).push_back(entry.path());
  ASSERT_EQ(pngs.size(), 1u);
  ASSERT_EQ(csvs.size(), 1u);
  // The equal stem is what pairs a picture with its table.
  EXPECT_EQ(pngs[0].stem(), csvs[0].stem());
  std::istringstream png(Pictures("inspect " + TestSupport::ShellQuote(pngs[0].string())));
  int width = 0, height = 0, lit = 0;
  ASSERT_TRUE(png >> width >> height >> lit);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 1024);
  EXPECT_GT(lit, 100) << "the numbered labels are in the picture";
}

TEST_F(RayCasterSitesGlTest, MoreLabelsThanTheTextureCacheKeepsEachKeepTheirText) {
  SaveAt(MakeSite(0.0f));
  // The texels are copied out while this is the only label, to compare with after 110 more have
  // been made.
  const TestSupport::TextureTexels first = TestSupport::ReadTextureRGBA(*Caster().GetLabels()[0].textTexture);
  for (int k = 1; k <= 110; ++k) {
    Site site = MakeSite(0.0f);
    // The thickness runs from 3.51 to 4.60 in steps of 0.01, which gives the labels different
    // texts and so a demand for different textures.
    site.averageThickness = 3.5f + 0.01f * static_cast<float>(k);
    SaveAt(site);
  }
  ASSERT_EQ(Caster().GetLabels().size(), 111u);
  for (const RayCaster::SiteLabel& label : Caster().GetLabels()) {
    ASSERT_NE(label.textTexture, nullptr);
    ASSERT_NE(label.numberTexture, nullptr);
  }
  EXPECT_NE(Caster().GetLabels()[0].textTexture, Caster().GetLabels()[110].textTexture);
  const TestSupport::TextureTexels again = TestSupport::ReadTextureRGBA(*Caster().GetLabels()[0].textTexture);
  EXPECT_EQ(again.width, first.width);
  // Compared byte for byte. It makes no difference whether the texture was kept or made again, as
  // long as it shows the same text.
  EXPECT_EQ(again.rgba, first.rgba) << "the first label still shows its text";
}

}  // namespace
