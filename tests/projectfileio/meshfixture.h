#pragma once
// Projects with meshes for the mesh tests: a converted project (closed, so
// its "<N>.vxm" can be read by the Python side), its meshes folder, and the
// Python writer and reader of mesh records (foundation/meshes/meshoracle.h).
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../foundation/meshes/meshoracle.h"
#include "metatestimpl.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfolderfixture.h"
#include "support/testfiles.h"

// A test back end that answers as a signed project.
class SignedMetaImpl : public MetaImpl {
 public:
  bool IsSigned() const override { return true; }
};

class MeshArchiveTest : public ProjectFolderTesting::ProjectFolderTest {
 protected:
  ProjectIO::Project OpenFresh() {
    WriteClosedProject("meshes");
    return ProjectIO::OpenProject(ProjectPath());
  }
  std::filesystem::path File(const std::string& name) const { return m_dir.Path() / name; }
  std::filesystem::path Meshes() const { return ProjectPath() / "brain_meshes"; }
  std::string Quoted(const std::filesystem::path& path) const { return TestSupport::ShellQuote(path.string()); }
  // A Python record fixture of `kind`; its bytes.
  std::string Record(const std::string& kind) { return MeshOracle::WriteRecord(m_dir.Path(), kind); }
  std::filesystem::path RecordFile(const std::string& kind) const { return m_dir.Path() / ("record_" + kind); }
  std::string MaterialList() {
    MeshOracle::Run("writemtl " + Quoted(File("list.mtl")));
    return TestSupport::ReadFileBytes(File("list.mtl"));
  }
  void PutMeshFile(const std::string& experiment, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(Meshes() / experiment);
    TestSupport::WriteFileBytes(Meshes() / experiment / name, bytes);
  }
  // Checks the closed project's records: lines "KEY\tTYPE\tVALUE".
  std::string Records(const std::vector<std::string>& lines) {
    std::ofstream expect(File("expect.txt"), std::ios::trunc);
    for (const std::string& line : lines) expect << line << "\n";
    expect.close();
    return MeshOracle::Run("records " + Quoted(Archive()) + " " + Quoted(File("expect.txt")));
  }
};
