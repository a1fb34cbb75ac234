// Structures as a person sees them: PyMOL's water box and tiny peptide,
// loaded by the downloader from their files, registered in a project store
// and drawn by the room's geometry renderer, against
// scripts/structure_scene.py's picture (gemmi's atoms, each a sphere that
// the ray through a pixel's centre meets or not); the label of a hovered
// atom lit over it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/meshset/meshset.h"
#include "foundation/pdbmanager/moleculardownloader.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "projectfileio/dbaccessor.h"
#include "projects/projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/gldepthtarget.h"
#include "support/glprojectframe.h"
#include "support/jsontext.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// The frame is square: one number is the depth target's side, the picture size handed to the
// script and the row length in Lit's index, so the two pictures compare pixel for pixel.
constexpr int k_size = 256;
const glm::vec3 k_eye(0.05f, -1.0f, 0.3f);
const glm::vec3 k_target(0.0f);
const glm::vec3 k_up(0.0f, 0.0f, 1.0f);

class PDBManagerGlTest : public ProjectGlTest {
 protected:
  void SetUp() override {
    // Set before the base fixture runs, so that anything there that resolves a folder from this
    // variable already sees the temporary directory.
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    ProjectGlTest::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so without this check the lines
    // below would go on with a core that never came up.
    if (HasFatalFailure()) return;
    m_core.LoadFontStyles();
    ASSERT_TRUE(TextEngine::GetInstance().IsInitialised());
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_settings.SetBool("enablePDBInteraction", true);
    m_settings.SetBool("pdbChainColoring", false);
  }
  void TearDown() override {
    // The text engine is a singleton that outlives the fixture, so it gives up the shader and its
    // own resources before the base fixture is torn down.
    TextEngine::GetInstance().SetShader(nullptr);
    TextEngine::GetInstance().Free();
    ProjectGlTest::TearDown();
  }

  // The file loaded into its cache and a store that names it.
  ProjectIO::DBAccessor Registered(const std::string& file, const std::string& name) {
    const fs::path copy = m_dir.Path() / file;
    EXPECT_EQ(TestSupport::RunCommand("cp " + ShellQuote("/usr/share/pymol/test/dat/" + file) + " " +
                                      ShellQuote(copy.string())),
              0);
    MolecularDownloader loader;
    EXPECT_TRUE(loader.LoadPDB(copy.string()));
    ProjectIO::DBAccessor db;
    db.SetPath((m_dir.Path() / ("db-" + name)).wstring());
    EXPECT_TRUE(db.Open(true, false));
    // The store only names the structure; its atoms come from the cache that LoadPDB filled above.
    // The name therefore has to be the one the loader cached the file under, or the manager would
    // hold nothing.
    db.PutRaw("default::pdb::" + name, std::string(64, '\0'));
    return db;
  }

  Json::Value Picture(const std::string& file, float scale, const glm::vec3& offset, const glm::vec3& eye,
                      const glm::vec3& target) {
    Json::Value input;
    for (int i = 0; i < 3; ++i) {
      input["eye"].append(eye[i]);
      input["target"].append(target[i]);
      // Up is fixed to k_up, so a camera whose frame is compared with this picture must be aimed
      // with k_up too.
      input["up"].append(k_up[i]);
      input["offset"].append(offset[i]);
    }
    input["fov"] = 60.0;
    input["size"] = k_size;
    input["pdb"] = "/usr/share/pymol/test/dat/" + file;
    input["scale"] = scale;
    const fs::path path = m_dir.Path() / "picture.json";
    TestSupport::WriteFileBytes(path, TestSupport::CompactJson(input));
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/structure_scene.py") +
                                          " picture " + ShellQuote(path.string()),
                                      &output),
              0)
        << output;
    return TestSupport::ParseJson(output);
  }

  std::vector<std::uint8_t> Frame(VF::Camera& camera) {
    // Draws whatever the last Update left in the core's renderer. Each call has its own cleared
    // target, so no earlier frame shows through.
    TestSupport::GlDepthTarget target(k_size);
    EXPECT_TRUE(target.Complete());
    target.BindCleared();
    m_core.GetGeometryRenderer()->Draw(&camera);
    return target.ReadAndUnbind();
  }

  static bool Lit(const std::vector<std::uint8_t>& pixels, int x, int y) {
    // Four bytes per pixel and rows of k_size: x = 10, y = 2 gives 4 * (2 * 256 + 10) = 2088.
    // There is no range check, so callers keep x and y within the frame.
    const std::size_t i = 4u * (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x));
    return std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) > 8;
  }

  TestSupport::TempDir m_dir;
  TestSupport::SettingsScope m_settings;
};

TEST_F(PDBManagerGlTest, AtomsAreDiscsWhereNumpyProjectsThemAndTheFocusLabelShows) {
  struct Case {
    std::string file, name;
    float scale;
    glm::vec3 centre;  // of the atoms, in the file's units
    // The water box has no bonds, so its picture is the spheres' alone.
    bool spheresOnly;
  };
  const std::vector<Case> cases = {{"water.pdb", "WATER", 0.03f, glm::vec3(0.0f), true},
                                   {"tiny.pdb", "TINY", 0.06f, glm::vec3(26.0f, 25.5f, 48.0f), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    VoxelProject project;
    project.GetTransformation()->SetScale(1.0f);
    // A file position p is drawn at scale * p + offset, so this puts the atoms' centre on the
    // origin, where the camera looks. For the peptide it is -0.06 * (26, 25.5, 48) = (-1.56,
    // -1.53, -2.88).
    const glm::vec3 offset = -c.scale * c.centre;
    project.GetMeshSetPtr()->SetTransform(glm::translate(glm::mat4(1.0f), offset) *
                                          glm::scale(glm::mat4(1.0f), glm::vec3(c.scale)));
    PDBManager manager(&m_core);
    manager.InjectDB(Registered(c.file, c.name));
    ASSERT_EQ(manager.GetStructureCount(), 1u);
    GeometryRenderer* renderer = m_core.GetGeometryRenderer();
    // The renderer belongs to the core and serves both cases, so what the previous case left has
    // to go before Update fills it again.
    renderer->Clear(false);
    manager.Update(renderer, &project);
    VF::Camera camera;
    TestSupport::Aim(camera, k_eye, k_target, k_up);
    const std::vector<std::uint8_t> pixels = Frame(camera);
    TestSupport::WriteRgba(m_dir.Path() / (c.name + ".rgba"), pixels);

    const Json::Value model = Picture(c.file, c.scale, offset, k_eye, k_target);
    // Every atom's centre is lit.
    for (const Json::Value& centre : model["centres"]) {
      const int x = static_cast<int>(centre[0].asDouble()), y = static_cast<int>(centre[1].asDouble());
      // Fatal, because Lit would otherwise read outside the pixel buffer.
      ASSERT_TRUE(x >= 0 && x < k_size && y >= 0 && y < k_size) << x << " " << y;
      EXPECT_TRUE(Lit(pixels, x, y)) << "nothing drawn at the atom projected to " << x << "," << y;
    }
    if (c.spheresOnly) {
      int both = 0, either = 0;
      for (int y = 0; y < k_size; ++y)
        for (int x = 0; x < k_size; ++x) {
          const bool expected = model["mask"][y].asString()[static_cast<std::size_t>(x)] == '1';
          const bool drawn = Lit(pixels, x, y);
          both += expected && drawn;
          either += expected || drawn;
        }
      ASSERT_GT(either, 0);
      // Pixels lit in both pictures over pixels lit in either, which counts missing and surplus
      // pixels alike: 970 of 1000 passes, 969 does not. The assertion above keeps the divisor from
      // being zero.
      EXPECT_GE(static_cast<double>(both) / either, 0.97) << both << " of " << either;
    }

    // Hovered, the atom's label stands over it: seen from close by, lit text.
    const auto object = manager.GetPickObjects(0).at(0);
    // The callback only sets the focus. The label's billboard appears once UpdateSynchronous has
    // run on the cleared and rebuilt renderer.
    object->GetHoverEnterCallback()(true);
    renderer->Clear(false);
    manager.Update(renderer, &project);
    manager.UpdateSynchronous(renderer, &project);
    const auto& billboards = renderer->GetBillboards();
    ASSERT_EQ(billboards.size(), 1u);
    ASSERT_NE(billboards[0].texture, nullptr);
    const PDBManager::Focus focus = manager.GetFocus(0);
    TextEngine& engine = TextEngine::GetInstance();
    const glm::ivec2 measured = engine.MeasureText(focus.label, glm::ivec4(255), engine.GetFontStyle("ScaleBar"));
    // Width and height, then their halves by integer division: a text of 101 by 21 pixels gives
    // (101, 21, 50, 10).
    EXPECT_EQ(billboards[0].rectangle, glm::ivec4(measured, measured / 2));
    const glm::vec3 label = renderer->GetVertices().at(static_cast<std::size_t>(billboards[0].vertex)).position;
    const glm::vec3 atom =
        glm::vec3(project.GetMeshSetPtr()->GetTransform() * glm::vec4(focus.atom.x, focus.atom.y, focus.atom.z, 1));
    // The lift grows with the text's height in pixels: a label 20 pixels high stands 1.0 above its
    // atom.
    EXPECT_NEAR(label.z, atom.z + 0.05f * static_cast<float>(measured.y), 1e-4f);
    // A quarter unit in front of the label along y, looking straight at it, so the text falls on
    // the middle of the frame.
    const glm::vec3 near = label + glm::vec3(0.0f, -0.25f, 0.0f);
    TestSupport::Aim(camera, near, label, k_up);
    const std::vector<std::uint8_t> close = Frame(camera);
    TestSupport::WriteRgba(m_dir.Path() / (c.name + "-label.rgba"), close);
    int white = 0;
    // A window of 41 rows by 81 columns about the centre. All three channels must be bright, so a
    // coloured atom behind the text does not count as white.
    for (int y = k_size / 2 - 20; y <= k_size / 2 + 20; ++y)
      for (int x = k_size / 2 - 40; x <= k_size / 2 + 40; ++x) {
        const std::size_t i = 4u * (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x));
        white += close[i] > 150 && close[i + 1] > 150 && close[i + 2] > 150;
      }
    EXPECT_GT(white, 50) << "no label text at the middle of the close view";
  }
}

}  // namespace
