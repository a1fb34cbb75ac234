#pragma once
// The shader settings commands (import 2, export 3) asked over the socket
// of the started application, with a project converted once per program by
// the built host from a tifffile ramp and opened by path. The files are
// read, written, edited and damaged by scripts/shader_settings.py (struct
// and json); the documents are compared by Python's json.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "ipc/ipccommand.h"
#include "ipcappclient.h"
#include "menustates/convertedfixture.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"

namespace IpcShaderSettings {

namespace fs = std::filesystem;

constexpr std::uint32_t k_import = static_cast<std::uint32_t>(IpcCommandId::ImportShaderSettings);
constexpr std::uint32_t k_export = static_cast<std::uint32_t>(IpcCommandId::ExportShaderSettings);

inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

inline std::string Compact(const Json::Value& document) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, document);
}

inline Json::Value ParseFile(const fs::path& path) {
  const std::string text = TestSupport::ReadFileBytes(path);
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value document;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &document, &errors)) << path << ": " << errors;
  return document;
}

// The project, converted once for the whole program.
struct Converted {
  TestSupport::TempDir dir;
  std::string path;
};
inline Converted*& Project() {
  static Converted* converted = nullptr;
  return converted;
}

}  // namespace IpcShaderSettings

class IpcShaderSettingsTest : public IpcAppGlTest {
 protected:
  static constexpr int k_pictureSize = 128;
  static constexpr int k_frameBudget = 600;

  static void SetUpTestSuite() {
    IpcShaderSettings::Project() = new IpcShaderSettings::Converted();
    IpcShaderSettings::Converted& converted = *IpcShaderSettings::Project();
    converted.path = MenuTest::ConvertFixture(converted.dir.Path(), "gradient", 1, 1, "ramp");
  }
  static void TearDownTestSuite() {
    delete IpcShaderSettings::Project();
    IpcShaderSettings::Project() = nullptr;
  }

  // The converted ramp opened by path, its bricks all in, drawn without
  // jitter so that two pictures of one state are equal.
  VoxelProject* OpenRamp() {
    const std::string& path = IpcShaderSettings::Project()->path;
    if (path.empty()) {
      ADD_FAILURE() << "the ramp was not converted";
      return nullptr;
    }
    VoxelProject* project = OpenAndSettle(path, [](VoxelProject& p) {
      return p.GetOctree()->GetMissingBlockCount() == 0 && !p.GetOctree()->GetDrawList().empty();
    });
    if (project == nullptr) return nullptr;
    RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
    if (render == nullptr) {
      ADD_FAILURE() << "the opened project has no current render";
      return nullptr;
    }
    render->EnableOption("JITTER", false, false);
    return project;
  }

  RenderSchemes* Schemes() {
    VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
    return project != nullptr ? project->GetRenderSchemes() : nullptr;
  }
  Json::Value Document() {
    RenderSchemes* schemes = Schemes();
    return schemes != nullptr ? schemes->Serialize() : Json::Value();
  }
  // The main project's document, written as plain JSON for the script.
  std::filesystem::path WriteDocument(const std::string& name) {
    const std::filesystem::path path = m_dir / name;
    TestSupport::WriteFileBytes(path, IpcShaderSettings::Compact(Document()) + "\n");
    return path;
  }

  std::string RunScript(const std::string& arguments) {
    std::string output;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/shader_settings.py") + " " + arguments +
            " 2>&1",
        &output);
    EXPECT_EQ(status, 0) << arguments << "\n" << output;
    return output;
  }
  std::string Same(const std::filesystem::path& a, const std::filesystem::path& b) {
    return RunScript("same " + TestSupport::ShellQuote(a.string()) + " " + TestSupport::ShellQuote(b.string()));
  }

  // A built-in palette other than the current one.
  std::string OtherPalette() {
    RenderSchemes* schemes = Schemes();
    if (schemes == nullptr) return {};
    for (const auto& [index, id] : GetOldPalettes())
      if (id != schemes->GetCurrentPaletteID() && schemes->HasPalette(id)) return id;
    ADD_FAILURE() << "no second palette";
    return {};
  }

  // The off-screen picture of the ramp, once no brick of the view is
  // missing and four pictures in a row are equal.
  Raster Picture() {
    VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
    if (project == nullptr) {
      ADD_FAILURE() << "no project to draw";
      return {};
    }
    // The whole box in view, from the front, a little from the right and
    // above.
    ITransformation* transformation = project->GetTransformation();
    const auto [boxMin, boxMax] = transformation->GetBoundingBox();
    const glm::vec3 target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
    const float diagonal = glm::length(transformation->VoxelToRoom(boxMax) - transformation->VoxelToRoom(boxMin));
    const glm::vec3 eye = target + 1.6f * diagonal * glm::normalize(glm::vec3(0.35f, -1.1f, 0.3f));
    VF::Camera* camera = m_core->GetCamera();
    Raster last;
    Raster picture;
    int quiet = 0;
    for (int frame = 0; frame < k_frameBudget && quiet < 3; ++frame) {
      m_app.Update(1.0f / 60.0f);
      camera->SetEye(eye);
      camera->LookAt(target);
      picture = m_app.OffScreenRender({k_pictureSize, k_pictureSize}, false, 60.0f, false);
      m_app.EndFrameStep();
      OctreeDriver* octree = project->GetOctree();
      const bool same = last.GetDataSize() == picture.GetDataSize() && picture.GetDataSize() > 0 &&
                        std::equal(picture.GetData(), picture.GetData() + picture.GetDataSize(), last.GetData());
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() && same ? quiet + 1 : 0;
      last = picture;
    }
    EXPECT_EQ(quiet, 3) << "the picture did not settle within " << k_frameBudget << " frames";
    return picture;
  }

  // Damaged copies of a file that would change the schemes (another
  // palette and window), each imported in turn: every one is refused with
  // the file's name and a reason and leaves the schemes as they were; a
  // text still whole (the cut of its last line feed) loads. `cuts` cut
  // points over the file and as many over its text.
  void SweepDamagedFiles(int cuts) {
    using IpcShaderSettings::Quoted;
    using TestSupport::ShellQuote;
    ASSERT_NE(OpenRamp(), nullptr);
    const std::filesystem::path start = m_dir / "start.vxs";
    ASSERT_EQ(AskLines(IpcShaderSettings::k_export, start.string()).size(), 1u);
    const std::filesystem::path edited = m_dir / "edited.vxs";
    const std::filesystem::path editedJson = m_dir / "edited.json";
    ASSERT_EQ(RunScript("edit " + ShellQuote(start.string()) + " " + OtherPalette() + " 0.25 0.75 " +
                        ShellQuote(edited.string()) + " " + ShellQuote(editedJson.string())),
              "");
    const std::filesystem::path baseline = WriteDocument("baseline.json");
    const Json::Value baselineDocument = IpcShaderSettings::ParseFile(baseline);
    const std::filesystem::path folder = m_dir / "damaged";
    const std::string manifest = RunScript("bad " + ShellQuote(edited.string()) + " " +
                                           ShellQuote(folder.string()) + " " + std::to_string(cuts));

    std::string seen;
    int refused = 0;
    int loaded = 0;
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string name, path, expected;
      ASSERT_TRUE(std::getline(fields, name, '\t') && std::getline(fields, path, '\t') &&
                  std::getline(fields, expected))
          << line;
      SCOPED_TRACE(name);
      const IpcAppTest::Lines answer = AskLines(IpcShaderSettings::k_import, path);
      if (expected == "loaded") {
        ++loaded;
        EXPECT_EQ(answer, IpcAppTest::Lines{"Loaded shader settings from " + Quoted(path) + "."});
        EXPECT_EQ(Same(WriteDocument(name + ".json"), editedJson), "ok\n");
        Schemes()->Deserialize(baselineDocument);
        continue;
      }
      ++refused;
      // Every damaged file is looked at, whatever went wrong before it.
      const std::string head = "Could not read shader settings from " + Quoted(path) + ": ";
      const std::string reply = answer.size() == 1 ? answer.front() : ::testing::PrintToString(answer);
      if (answer.size() != 1 || reply.rfind(head, 0) != 0 || reply.size() < head.size() + 2 || reply.back() != '.' ||
          reply.find_first_of("\r\n") != std::string::npos) {
        ADD_FAILURE() << "not one refusal with a reason: " << reply;
      } else {
        const std::string reason = reply.substr(head.size(), reply.size() - head.size() - 1);
        if (name == "count-max") {
          EXPECT_NE(reason.find("2147483647"), std::string::npos) << reason;
        }
        if (name == "count-minus-one") {
          EXPECT_NE(reason.find("-1"), std::string::npos) << reason;
        }
      }
      const Json::Value after = Document();
      seen += name + "\t" + IpcShaderSettings::Compact(after) + "\n";
      // A file that did change them does not spoil the cases after it.
      if (after != baselineDocument) Schemes()->Deserialize(baselineDocument);
    }
    EXPECT_EQ(loaded, 1) << "only the text without its last line feed is whole";
    EXPECT_GE(refused, cuts);
    const std::filesystem::path seenFile = m_dir / "seen.txt";
    TestSupport::WriteFileBytes(seenFile, seen);
    const std::string verdicts =
        RunScript("unchanged " + ShellQuote(baseline.string()) + " " + ShellQuote(seenFile.string()));
    int ok = 0;
    std::istringstream verdictLines(verdicts);
    for (std::string verdict; std::getline(verdictLines, verdict);) {
      if (verdict.rfind("OK ", 0) == 0) {
        ++ok;
      } else {
        ADD_FAILURE() << verdict;
      }
    }
    EXPECT_EQ(ok, refused);
  }

  TestSupport::TempDir m_dir;
};
