// The HDF5 structure check against the damaged files the Imaris and TCF
// fuzz kinds found faults with (scripts/hdf5_found_damage.py flips bits of
// their h5py seeds): each is refused before the library reads it in this
// process, by name, with the reason "its HDF5 structure is damaged"; the
// seeds themselves pass, and so does what is no HDF5 file at all (its
// reader says so in its own words).
#include <gtest/gtest.h>

#include <string>

#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/hdf5/hdf5structurecheck.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

const std::string k_damaged = "its HDF5 structure is damaged";

struct FoundDamage {
  static constexpr const char* name = "hdf5_found_damage.py";
};
using HDF5StructureCheckTest = ScriptFixtureSuite<FoundDamage>;

TEST_F(HDF5StructureCheckTest, TheSeedsPass) {
  ASSERT_EQ(Manifest()["healthy"].size(), 6u);
  for (const Json::Value& path : Manifest()["healthy"]) {
    std::string problem;
    EXPECT_TRUE(HDF5StructureCheck::Check(path.asString(), problem)) << path.asString() << ": " << problem;
  }
}

TEST_F(HDF5StructureCheckTest, WhatIsNoHDF5FileIsLeftToItsReader) {
  TestSupport::TempDir dir;
  const std::string text = (dir.Path() / "text.ims").string();
  TestSupport::WriteFileBytes(text, "not an HDF5 file\n");
  for (const std::string& path : {text, (dir.Path() / "absent.ims").string()}) {
    std::string problem;
    EXPECT_TRUE(HDF5StructureCheck::Check(path, problem)) << problem;
  }
}

TEST_F(HDF5StructureCheckTest, FoundDamageIsRefusedBeforeTheReaderOpensIt) {
  EXPECT_TRUE(Manifest()["changed"].empty()) << "seeds written differently; left out: "
                                             << Manifest()["changed"].toStyledString();
  const auto saved = Platform::SetMessageBoxHandler(
      [](const Platform::MessageBoxRequest& request) { return request.buttons.back().id; });
  TestSupport::LogCapture log;
  for (const Json::Value& entry : Manifest()["damaged"]) {
    const std::string name = entry["name"].asString();
    const std::string path = entry["path"].asString();
    SCOPED_TRACE(name);
    // The attribute whose stated sizes reach past its message is refused
    // from the file's bytes, before the library reads past its buffer
    // (silently in a release build, where it took garbage for a size).
    std::string problem;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HDF5StructureCheck::Check(path, problem));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(problem.rfind(k_damaged, 0), 0u) << problem;
    EXPECT_EQ(printed.find("HDF5-DIAG"), std::string::npos) << printed;
    if (name == "tcf_attr_overflow") {
      EXPECT_NE(problem.find("attribute message states parts longer than itself"), std::string::npos) << problem;
    }
    ReaderRefusal::Clear();
    if (entry["kind"].asString() == "tcf") {
      EXPECT_FALSE(OpenTCF(path).Valid());
    } else {
      EXPECT_EQ(OpenHDF5(path).GetSize(), glm::ivec3(0));
    }
    const std::string reason = ReaderRefusal::Reason();
    EXPECT_NE(reason.find(path), std::string::npos) << reason;
    EXPECT_NE(reason.find(k_damaged), std::string::npos) << reason;
  }
  Platform::SetMessageBoxHandler(saved);
}

}  // namespace
