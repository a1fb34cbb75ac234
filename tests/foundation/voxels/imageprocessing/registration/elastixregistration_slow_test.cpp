// The registration with Debian's elastix program itself: a volume shifted by
// scipy.ndimage.shift comes back into place, as phase correlation in numpy
// measures it (scripts/registration_shift_check.py).
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>

#include "foundation/voxels/imageprocessing/registration/elastixregistration.h"
#include "scriptfixturefolder.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

// Two volumes are enough for one run: the first one added is the fixed image, the second is moved
// onto it. The shift is not measured here; the registered file is handed to a script that gives
// its verdict on it.
TEST(ElastixRegistrationSlow, TheProgramRegistersAShiftedVolumeBack) {
  // Asserted before the fixtures are made, so a machine without the program gets this message and
  // not a failed run later on.
  ASSERT_TRUE(std::filesystem::exists(ItkImaging::ElastixImageFilter::GetProgramPath()))
      << "the elastix program (package elastix) is not installed";
  ScriptFixtureFolder fixtures("registration_shift_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  TaskManager tasks(1);
  ElastixRegistration registration(&tasks);
  ASSERT_TRUE(registration.AddImageSeries({fixtures.Manifest()["fixed"].asString()}));
  ASSERT_TRUE(registration.AddImageSeries({fixtures.Manifest()["moving"].asString()}));
  const std::string fixedOut = fixtures.Path("fixed-out.tif");
  const std::string result = fixtures.Path("registered.tif");
  ASSERT_TRUE(registration.WriteRegisteredFiles({fixedOut, result}));
  tasks.WaitForAll();
  // Checked before the script starts, because a run that stops early leaves the progress below 1
  // and the result file missing.
  ASSERT_FLOAT_EQ(registration.GetProgress(), 1.0f);

  Json::Value manifest = fixtures.Manifest();
  // The script gets the fixtures' own manifest with one more entry, so it knows the inputs as well
  // as the result.
  manifest["result"] = result;
  const std::string path = fixtures.Path("check.json");
  std::ofstream(path) << Json::writeString(Json::StreamWriterBuilder(), manifest);
  const auto verdicts =
      TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/registration_shift_check.py", path);
  // The oracle's own verdict comes first: if the measurement itself does not hold, the verdict on
  // the registered file means nothing.
  ASSERT_EQ(verdicts.count("oracle"), 1u) << (verdicts.count("") ? verdicts.at("") : "");
  EXPECT_EQ(verdicts.at("oracle"), "OK");
  ASSERT_EQ(verdicts.count("registered"), 1u);
  EXPECT_EQ(verdicts.at("registered"), "OK");
}

}  // namespace
