// voxmira render draws the structures embedded in a project: PyMOL's water
// box and tiny peptide loaded by voxmira structure, and Biopython's 1A8O
// downloaded from a loopback stand-in of the archive (its ".pdb" missing,
// its ".cif" served), each in an empty cubic project, seen by a camera in
// the room; against scripts/structure_render.py's ray model of gemmi's
// atoms at the room's placement of the project, and from render's fixed
// camera: every atom's centre lit, and for the water box (no bonds) the
// drawn discs matching the model's.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "hostrun.h"
#include "support/childprocess.h"
#include "support/jsontext.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;
using TestSupport::ShellQuote;
namespace fs = std::filesystem;

constexpr int k_voxels = 64;

std::string Scripts(const std::string& relative) { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + relative; }

Json::Value Model(const std::string& arguments) {
  const std::string output = HostTesting::RunScript("structure_render.py", arguments);
  const Json::Value value = HostTesting::ParseJson(output);
  EXPECT_TRUE(value.isObject()) << output;
  return value;
}

std::string Triple(const Json::Value& v) {
  return v[0].asString() + "," + v[1].asString() + "," + v[2].asString();
}

class VoxmiraStructureRender : public ::testing::Test {
 protected:
  // An empty project of its own for one structure.
  std::string Project(const std::string& name) {
    const fs::path volume = m_host / (name + ".tif");
    Model("volume " + ShellQuote(volume.string()) + " " + std::to_string(k_voxels));
    const HostRun convert = m_host.Run({"convert", volume.string(), (m_host / "projects").string(), "--name", name});
    EXPECT_EQ(convert.status, 0) << convert.err;
    return (m_host / "projects" / name / (name + ".vxg")).string();
  }

  // The project drawn from in front of the structure; the model's verdict.
  Json::Value Rendered(const std::string& project, const std::string& structure) {
    const Json::Value camera = Model("camera " + ShellQuote(structure) + " " + std::to_string(k_voxels));
    const std::string eye = Triple(camera["eye"]), target = Triple(camera["target"]);
    const fs::path picture = m_host / (fs::path(project).stem().string() + ".png");
    std::vector<std::string> arguments = {"render", project, picture.string(), "--eye"};
    for (const Json::Value& v : camera["eye"]) arguments.push_back(v.asString());
    arguments.push_back("--target");
    for (const Json::Value& v : camera["target"]) arguments.push_back(v.asString());
    const HostRun render = m_host.Run(arguments);
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.out, "rendered 1 bricks and 1 structure to " + picture.string() + "\n");
    return Model("check " + ShellQuote(picture.string()) + " " + ShellQuote(structure) + " " +
                 std::to_string(k_voxels) + " " + eye + " " + target);
  }

  // The project drawn by the fixed camera, large enough that the atoms'
  // discs cover their centres' pixels; the model's verdict.
  Json::Value RenderedFromTheFront(const std::string& project, const std::string& structure) {
    const fs::path picture = m_host / (fs::path(project).stem().string() + "-front.png");
    const HostRun render = m_host.Run({"render", project, picture.string(), "--size", "1024"});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.out, "rendered 1 bricks and 1 structure to " + picture.string() + "\n");
    return Model("front " + ShellQuote(picture.string()) + " " + ShellQuote(structure) + " " +
                 std::to_string(k_voxels));
  }

  HostFolder m_host;
};

TEST_F(VoxmiraStructureRender, LoadedStructuresShowAsTheModelsSpheres) {
  struct Case {
    std::string file;
    bool spheresOnly;  // the water box has no bonds
  };
  for (const Case& c : {Case{"water.pdb", true}, Case{"tiny.pdb", false}}) {
    SCOPED_TRACE(c.file);
    const fs::path file = m_host / c.file;
    fs::copy_file("/usr/share/pymol/test/dat/" + c.file, file);
    const std::string project = Project(file.stem().string());
    const HostRun load = m_host.Run({"structure", "load", file.string(), "--project", project});
    ASSERT_EQ(load.status, 0) << load.err;
    const Json::Value verdict = Rendered(project, file.string());
    EXPECT_GT(verdict["centres"].asInt(), 0);
    EXPECT_EQ(verdict["lit"].asInt(), verdict["centres"].asInt()) << "atoms not drawn at their projection";
    if (c.spheresOnly) EXPECT_GE(verdict["iou"].asDouble(), 0.97);
    // The fixed camera sees the volume in -1..1, and the structure scaled
    // with it; the water box, centred on the volume's corner, is partly
    // out of the picture.
    const Json::Value front = RenderedFromTheFront(project, file.string());
    EXPECT_GT(front["centres"].asInt(), 0);
    EXPECT_EQ(front["lit"].asInt(), front["centres"].asInt()) << "atoms not drawn at their projection";
  }
}

TEST_F(VoxmiraStructureRender, ADownloadedStructureShowsWhereItsAtomsAre) {
  const std::string project = Project("download");
  // A first command writes the user's configuration, where the archive's
  // address is then set.
  ASSERT_EQ(m_host.Run({"structure", "load", (m_host / "none.pdb").string()}).status, 1);
  const fs::path cif = m_host / "1A8O.cif";
  ASSERT_EQ(TestSupport::RunCommand("gzip -dc " +
                                    ShellQuote("/usr/share/doc/python-biopython-doc/Tests/PDB/1A8O.cif.gz") + " > " +
                                    ShellQuote(cif.string())),
            0);
  Json::Value scenario;
  scenario["1A8O.cif"]["file"] = cif.string();
  const fs::path scenarioFile = m_host / "scenario.json";
  TestSupport::WriteFileBytes(scenarioFile, TestSupport::CompactJson(scenario));
  TestSupport::PortServer server(
      {VOXMIRA_PYTHON, Scripts("../../foundation/pdbmanager/scripts/structure_archive.py"), scenarioFile.string(),
       (m_host / "record.jsonl").string(), "120"},
      TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
  ASSERT_NE(server.Port(), 0);
  fs::path config;
  for (const auto& entry : fs::recursive_directory_iterator(m_host / "home"))
    if (entry.path().filename() == "config.xml") config = entry.path();
  ASSERT_FALSE(config.empty());
  std::string text = TestSupport::ReadFileBytes(config);
  const std::string from = "value=\"https://files.rcsb.org/download/\"";
  ASSERT_NE(text.find(from), std::string::npos);
  text.replace(text.find(from), from.size(), "value=\"" + server.Address() + "/download/\"");
  TestSupport::WriteFileBytes(config, text);

  const HostRun download = m_host.Run({"structure", "download", "1A8O", "--project", project});
  ASSERT_EQ(download.status, 0) << download.err;
  const Json::Value verdict = Rendered(project, cif.string());
  EXPECT_GT(verdict["centres"].asInt(), 600);
  EXPECT_EQ(verdict["lit"].asInt(), verdict["centres"].asInt()) << "atoms not drawn at their projection";
  const Json::Value front = RenderedFromTheFront(project, cif.string());
  EXPECT_GT(front["centres"].asInt(), 600);
  EXPECT_EQ(front["lit"].asInt(), front["centres"].asInt()) << "atoms not drawn at their projection";
}

}  // namespace
