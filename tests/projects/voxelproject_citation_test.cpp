// The citation panel under an opened project's box: projects written through
// the store with a citation, opened by path in the application. Its three
// planes in the project's front renderer (corners, colours, textures and
// texture rectangles) against a numpy model of the panel, and the panel in
// the application's off-screen frame against numpy's projection of it: the
// pixels it changes lie on it, and the label texture's ink lands where the
// projected label carries it (scripts/citation_panel_model.py).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "applicationgltest.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "support/jsonnumbers.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/volumelibrarysupport.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "voxelprojecttestaccess.h"
#include "vxapplication/vxapplication.h"

namespace {

namespace fs = std::filesystem;

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;

constexpr int k_brick = 8;
constexpr int k_pictureSize = 512;
constexpr float k_fieldOfView = 60.0f;

std::string Model() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/citation_panel_model.py");
}

// The panel size the project will measure for `citation`, as opening
// measures it.
glm::ivec2 PanelSizeOf(const std::string& citation) {
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyle("Large");
  return engine.MeasureText(VoxelProject::CitationPanelText(citation), glm::ivec4(255), style) + glm::ivec2(50);
}

// The first citation whose panel size passes `wanted`: panel sizes come
// from the font, so the cases pick their texts by measuring.
std::string CitationWhere(bool (*wanted)(glm::ivec2)) {
  const std::vector<std::string> words = {"Lab", "Imaging core", "Zebrafish", "Data: J. Doe", "Mouse cortex"};
  for (int lines = 1; lines <= 4; ++lines)
    for (const std::string& word : words)
      for (int repeat = 1; repeat <= 6; ++repeat) {
        std::string citation;
        for (int line = 0; line < lines; ++line) {
          if (line > 0) citation += "\r\n";
          for (int r = 0; r < repeat + line; ++r) citation += (r ? " " : "") + word;
        }
        if (wanted(PanelSizeOf(citation))) return citation;
      }
  return {};
}

bool IsOdd(int value) { return value % 2 != 0; }

class CitationPanelTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("scaleBar", false);
    m_settings.SetBool("RenderToolsForScreenshot", false);
    m_settings.SetBool("showBoundingBox", false);
    m_settings.SetBool("showCitation", false);
    StartApplication();
    if (HasFatalFailure()) return;
    // A flat background of its own colour (set after the start-up, which
    // reads the configuration) and no room: where the panel reaches past
    // the volume it covers that colour.
    m_settings.SetInt("skyboxID", -2);
    m_settings.SetInt("greenScreenColorARGB", static_cast<int>(0xFF336699u));
  }

  // A 16-voxel cube of `value` with voxels of `voxelSize` and `citation`,
  // written through the store as the project `name`; returns its volume
  // file. Each case has its own name: the library knows projects by name.
  std::string Write(const std::string& name, const glm::vec3& voxelSize, const std::string& citation,
                    std::uint8_t value) {
    ProjectIO::Project project = ProjectIO::CreateProject(m_dir.Path(), name);
    project.SetUnpaddedImageDimensions(glm::ivec3(2 * k_brick));
    project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_brick), 1, 1);
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel);
    for (int node = 0; node < 9; ++node) {
      Raster raster = Raster::ConstructEmpty(type, glm::ivec3(k_brick));
      std::fill(raster.GetData(), raster.GetData() + raster.GetDataSize(), value);
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      EXPECT_TRUE(project.AddBlock(std::move(raster), 0, node, std::move(reservation), true));
    }
    project.FinilizeConversion();
    project.SetVoxelSize(voxelSize);
    project.SetProjectCreationTime();
    project.SetCitation(citation);
    project.Close();
    const fs::path file = m_dir / name / (name + ".vxg");
    EXPECT_TRUE(fs::exists(file)) << file;
    return file.string();
  }

  // Opens the project by path and runs frames until it has arrived, and a
  // few more for the bricks of the first view.
  // Drawn as maximum intensity (render 0 with "MAXPROJECTION"), so that the
  // volume behind the panel never covers a pixel wholly.
  VoxelProject* OpenAndSettle(const std::string& path) {
    VoxelProject* project = ApplicationGlTest::OpenAndSettle(path, [](VoxelProject& opened) {
      RenderSchemes::Render* render =
          opened.GetRenderSchemes() != nullptr ? opened.GetRenderSchemes()->GetRender(0) : nullptr;
      if (render != nullptr) render->EnableOption("MAXPROJECTION", true, true);
      return render != nullptr && render->IsOptionEnabled("MAXPROJECTION");
    });
    for (int more = 0; project != nullptr && more < 4; ++more) Frame();
    return project;
  }

  std::string RunModel(const std::string& arguments) {
    std::string verdict;
    EXPECT_EQ(TestSupport::RunCommand(Model() + " " + arguments + " 2>&1", &verdict), 0) << verdict;
    return verdict;
  }

  TestSupport::TempDir m_dir;
};

struct PanelCase {
  std::string name;
  glm::vec3 voxelSize{1.0f};
  // Where the box is moved after opening (both zero: left as opened).
  glm::vec3 boxMin{0.0f};
  glm::vec3 boxMax{0.0f};
  bool (*size)(glm::ivec2) = nullptr;
};

TEST_F(CitationPanelTest, ThePanelsPlanesMatchTheModelForEachBoxAndPanelSize) {
  const std::vector<PanelCase> cases = {
      {"cube, both sides odd", glm::vec3(1.0f), glm::vec3(0.0f), glm::vec3(0.0f),
       [](glm::ivec2 s) { return IsOdd(s.x) && IsOdd(s.y); }},
      // An anisotropic stack whose box no longer sits on the origin: the
      // panel follows the box's lowest corner, and the voxel length of a
      // room unit differs from the cube's.
      {"shifted anisotropic box, a wide panel of three lines", glm::vec3(2.0f, 1.0f, 0.5f),
       glm::vec3(-5.0f, 3.0f, -1.5f), glm::vec3(27.0f, 19.0f, 6.5f),
       [](glm::ivec2 s) { return IsOdd(s.x) && IsOdd(s.y) && s.x > 600 && s.y > 150; }},
  };
  for (const PanelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string citation = CitationWhere(c.size);
    ASSERT_FALSE(citation.empty()) << "no citation text gives such a panel";
    VoxelProject* project = OpenAndSettle(Write("case" + std::to_string(&c - cases.data()), c.voxelSize, citation, 0));
    ASSERT_NE(project, nullptr);
    const glm::ivec2 size = project->GetCitationPanelSize();
    ASSERT_TRUE(c.size(size)) << size.x << " x " << size.y;
    const std::shared_ptr<VF::Texture> label = VoxelProjectTestAccess(*project).CitationLabel();
    ASSERT_NE(label, nullptr);
    ITransformation* transformation = project->GetTransformation();
    if (c.boxMin != c.boxMax) transformation->SetBoundingBox(c.boxMin, c.boxMax);

    // Off: the panel is not drawn.
    m_app.Update(1.0f / 60.0f);
    EXPECT_TRUE(project->GetGrFront()->GetRoundedPlanes().empty());
    m_app.EndFrameStep();

    m_settings.SetBool("showCitation", true);
    m_app.Update(1.0f / 60.0f);
    const GeometryRenderer& front = *project->GetGrFront();
    const std::vector<BillboardRecord>& planes = front.GetRoundedPlanes();
    ASSERT_EQ(planes.size(), 9u) << "three planes of three corners";
    // The background's picture first, then the label for each side.
    const VF::TexturePtr background = TextureManager::GetInstance().GetTexture("citationBackground.pvr", false);
    for (std::size_t i = 0; i < planes.size(); ++i)
      EXPECT_EQ(planes[i].texture, i < 3 ? background : label) << "record " << i;

    const fs::path json = m_dir / (std::to_string(&c - cases.data()) + "-planes.json");
    {
      std::ofstream out(json);
      out << "{\"panel\": [" << size.x << ", " << size.y
          << "], \"boxMin\": " << JsonVector(transformation->GetBoundingBox().first)
          << ", \"corrected\": " << JsonMatrix(transformation->GetCorrectedTransform()) << ", \"records\": [";
      for (std::size_t i = 0; i < planes.size(); ++i) {
        const GeometryVertex& v = front.GetVertices().at(static_cast<std::size_t>(planes[i].vertex));
        const glm::ivec4& r = planes[i].rectangle;
        out << (i ? ", " : "") << "{\"position\": " << JsonVector(v.position) << ", \"colour\": ["
            << int(v.colour[0]) << ", " << int(v.colour[1]) << ", " << int(v.colour[2]) << ", " << int(v.colour[3])
            << "], \"rectangle\": [" << r.x << ", " << r.y << ", " << r.z << ", " << r.w << "]}";
      }
      out << "]}";
    }
    m_app.EndFrameStep();
    EXPECT_EQ(RunModel("planes " + TestSupport::ShellQuote(json.string())), "ok\n");
    m_settings.SetBool("showCitation", false);
    m_app.CloseOpenedProject();
    for (int frame = 0; frame < 4; ++frame) Frame();
  }
}

// Where a frame looks at the panel from.
struct SideCase {
  std::string name;
  // The panel's normal towards the eye, voxel space.
  glm::vec3 outward{0.0f};
  // The volume's samples: what lies behind the panel on this side.
  std::uint8_t value = 0;
};

// The panel (black: the background's picture is not among the resources)
// with the label's white ink on it, reading left to right from each side:
// from outside the box in front of a grey volume, and from within an empty
// volume, where the mirrored label is the nearest plane.
TEST_F(CitationPanelTest, TheFrameShowsTheLabelOnThePanelWhereItIsProjected) {
  const std::vector<SideCase> sides = {
      {"outside", glm::vec3(0.0f, -1.0f, 0.0f), 200},
      {"inside", glm::vec3(0.0f, 1.0f, 0.0f), 0},
  };
  for (const SideCase& side : sides) {
    SCOPED_TRACE(side.name);
    const std::string citation = "Lab 7\nStack 3";
    VoxelProject* project = OpenAndSettle(Write(side.name, glm::vec3(1.0f), citation, side.value));
    ASSERT_NE(project, nullptr);
    const std::shared_ptr<VF::Texture> label = VoxelProjectTestAccess(*project).CitationLabel();
    ASSERT_NE(label, nullptr);
    const glm::ivec2 size = project->GetCitationPanelSize();
    ITransformation* transformation = project->GetTransformation();
    const glm::mat4 corrected = transformation->GetCorrectedTransform();
    const glm::vec3 lo = transformation->GetBoundingBox().first;

    // The camera a little way out on the panel's normal, looking at its
    // middle: about one pixel per texel.
    const float s = transformation->RoomToVoxelLength(1.0f);
    const glm::vec3 middle(lo.x + static_cast<float>(size.x) * 0.00015f * s, lo.y - 0.009f * s,
                           lo.z + static_cast<float>(size.y) * 0.00015f * s);
    const glm::vec3 target(corrected * glm::vec4(middle, 1.0f));
    const glm::vec3 outward = glm::normalize(glm::vec3(corrected * glm::vec4(side.outward, 0.0f)));
    const glm::vec3 eye = target + 0.11f * outward;
    VF::Camera* camera = m_core->GetCamera();
    const auto capture = [&](bool shown) {
      m_settings.SetBool("showCitation", shown);
      m_app.Update(1.0f / 60.0f);
      camera->SetEye(eye);
      camera->LookAt(target);
      Raster picture = m_app.OffScreenRender({k_pictureSize, k_pictureSize}, false, k_fieldOfView, false);
      m_app.EndFrameStep();
      return picture;
    };
    const Raster without = capture(false);
    const Raster with = capture(true);
    const Raster withoutAgain = capture(false);
    ASSERT_EQ(with.GetDataType(), Raster::RGB8);
    ASSERT_EQ(with.GetSize().x, k_pictureSize);
    ASSERT_EQ(with.GetDataSize(), without.GetDataSize());
    ASSERT_EQ(without.GetDataSize(), withoutAgain.GetDataSize());
    ASSERT_TRUE(std::equal(without.GetData(), without.GetData() + without.GetDataSize(), withoutAgain.GetData()))
        << "the frame without the panel changed between frames";

    const auto write = [&](const Raster& picture, const std::string& name) {
      const fs::path file = m_dir / (side.name + "-" + name);
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(picture.GetData()), static_cast<std::streamsize>(picture.GetDataSize()));
      return file;
    };
    const fs::path withoutFile = write(without, "without.rgb");
    const fs::path withFile = write(with, "with.rgb");
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*label);
    ASSERT_EQ(glm::ivec2(texels.width, texels.height), size);
    const fs::path labelFile = m_dir / (side.name + "-label.rgba");
    {
      std::ofstream out(labelFile, std::ios::binary);
      out.write(reinterpret_cast<const char*>(texels.rgba.data()), static_cast<std::streamsize>(texels.rgba.size()));
    }
    const fs::path json = m_dir / (side.name + "-frame.json");
    {
      std::ofstream out(json);
      out << "{\"eye\": " << JsonVector(eye) << ", \"target\": " << JsonVector(target) << ", \"up\": [0, 0, 1]"
          << ", \"fov\": " << k_fieldOfView << ", \"near\": " << camera->GetNearPlane()
          << ", \"far\": " << camera->GetFarPlane() << ", \"size\": " << k_pictureSize
          << ", \"view\": " << JsonMatrix(camera->GetView())
          << ", \"projection\": " << JsonMatrix(camera->GetProjection()) << ", \"panel\": [" << size.x << ", "
          << size.y << "], \"boxMin\": " << JsonVector(lo) << ", \"corrected\": " << JsonMatrix(corrected) << "}";
    }
    EXPECT_EQ(RunModel("frame " + TestSupport::ShellQuote(json.string()) + " " +
                       TestSupport::ShellQuote(withoutFile.string()) + " " +
                       TestSupport::ShellQuote(withFile.string()) + " " + TestSupport::ShellQuote(labelFile.string())),
              "ok\n");
    m_settings.SetBool("showCitation", false);
    m_app.CloseOpenedProject();
    for (int frame = 0; frame < 4; ++frame) Frame();
  }
}

}  // namespace
