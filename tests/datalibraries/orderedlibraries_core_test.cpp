// A Core built on a home whose three ordered-library record files are
// damaged still starts: each library logs one line naming it and the
// primitive's reason, stays empty, and keeps its file, while a direct
// ReloadLibrary (as the bindings call it) still throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <glm/vec2.hpp>

#include "core/core.h"
#include "datalibraries/pythonscriptlibrary.h"
#include "datalibraries/shadersettinglibrary.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "orderedlibraryfixture.h"

namespace {

using namespace OrderedLibraryTesting;

class OrderedLibrariesCoreTest : public OrderedLibraryTest {};

TEST_F(OrderedLibrariesCoreTest, ACoreOnDamagedRecordFilesStartsAndNamesEachLibrary) {
  const struct {
    const char* library;
    const char* file;
  } files[] = {{"PythonScriptLibrary", "pythonScripts/PythonScriptRecords.bin"},
               {"TeleprompterScriptLibrary", "scripts/ScriptRecords.bin"},
               {"ShaderSettingLibrary", "shaderSettings/ShaderSettingRecords.bin"}};
  const std::string damaged = TestSupport::HexToBytes("03000000" "01000000");
  for (const auto& f : files) {
    fs::create_directories(Abs(f.file).parent_path());
    WriteFileBytes(Abs(f.file), damaged);
  }
  TestSupport::LogCapture log;
  {
    Core core(glm::ivec2(72, 72), /*fullInit=*/false);
    ASSERT_NE(core.GetPythonScriptLibrary(), nullptr);
    ASSERT_NE(core.GetTeleprompterScriptLibrary(), nullptr);
    ASSERT_NE(core.GetShaderSettingLibrary(), nullptr);
    EXPECT_TRUE(core.GetPythonScriptLibrary()->GetScriptNames().empty());
    EXPECT_TRUE(core.GetTeleprompterScriptLibrary()->GetScriptNames().empty());
    EXPECT_TRUE(core.GetShaderSettingLibrary()->GetShaderSettingNames().empty());
    for (const auto& f : files) {
      SCOPED_TRACE(f.library);
      EXPECT_EQ(log.Count(std::string("The ") + f.library + " could not be loaded: IO Error. Failed on "), 1u)
          << log.Text();
    }
    // Through the library itself the error still arrives.
    EXPECT_THROW(core.GetShaderSettingLibrary()->ReloadLibrary(), std::runtime_error);
  }
  for (const auto& f : files) EXPECT_EQ(ReadFileBytes(Abs(f.file)), damaged) << f.file;
}

}  // namespace
