// A full Core started on a home whose question bank holds three questions
// turns them into multiple-choice exercises, as Python's json module reads
// the exercise index afterwards; a second start adds nothing and leaves the
// same bytes.
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "datalibraries/exerciselibrary.h"
#include "datalibraries/questionlibrary.h"
#include "questionexercisefixture.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using namespace QuestionExerciseTesting;

// The home is the test process's own; the two indexes start absent.
class QuestionExerciseCoreTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    fs::create_directories(Questions().parent_path());
    fs::remove(Questions());
    fs::remove(Exercises());
  }
  void TearDown() override {
    TextEngine::GetInstance().Free();
    GlTest::TearDown();
  }

  static fs::path Questions() {
    return VF::FileSystem::GetAbsolutePath("questionLibrary.json", VF::Location::ProgramData);
  }
  static fs::path Exercises() {
    return VF::FileSystem::GetAbsolutePath("exerciseLibrary.json", VF::Location::ProgramData);
  }
  static std::string Get(const fs::path& path, const std::vector<std::string>& keys = {}) {
    return Oracle("get " + Q(path) + Keys(keys));
  }
  static std::string KeysOf(const fs::path& path, const std::vector<std::string>& keys = {}) {
    return Oracle("keys " + Q(path) + Keys(keys));
  }
  static std::string Form(const fs::path& path) { return Oracle("form " + Q(path)); }
  static std::string Bytes(const fs::path& path) { return TestSupport::ReadFileBytes(path); }
};

TEST_F(QuestionExerciseCoreTest, StartUpConvertsTheBankOnceAndASecondStartAddsNothing) {
  ASSERT_EQ(Oracle("bank " + Q(Questions()) + " 3"), "");
  {
    auto core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    EXPECT_EQ(core->GetQuestionLibrary()->GetEntries().size(), 3u);
    EXPECT_EQ(core->GetExerciseLibrary()->GetEntries().size(), 3u);
  }
  EXPECT_EQ(KeysOf(Exercises()), "Multiple Choice\nVersion");
  EXPECT_EQ(KeysOf(Exercises(), {"Multiple Choice"}), "Question 0\nQuestion 1\nQuestion 2");
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(Get(Exercises(), {"Multiple Choice", "Question " + n}),
              "{\"answer\": \"b" + n + "\", \"options\": [\"a" + n + "\", \"b" + n + "\", \"c" + n +
                  "\"], \"prompt\": \"Text " + n + "\", \"type\": 1, \"version\": 2}");
  }
  EXPECT_EQ(Form(Exercises()), "ok");
  // The bank stays as it was, in the written form.
  EXPECT_EQ(Form(Questions()), "ok");
  EXPECT_EQ(Get(Questions(), {"Questions", "2", "Title"}), "\"Question 2\"");

  const std::string exercises = Bytes(Exercises());
  const std::string questions = Bytes(Questions());
  {
    auto core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    EXPECT_EQ(core->GetExerciseLibrary()->GetEntries().size(), 3u);
  }
  EXPECT_EQ(Bytes(Exercises()), exercises);
  EXPECT_EQ(Bytes(Questions()), questions);
}

}  // namespace
