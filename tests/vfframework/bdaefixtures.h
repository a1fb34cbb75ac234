#pragma once
// Shared by the scene reader, material factory and scene drawing tests: the
// scene files that scripts/make_bdae.py writes from the format's tables,
// once per process, in a temp folder that is also a resource search folder,
// and the expectations the script computed with numpy.
#include <cmath>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace BdaeFixtures {

struct Fixtures {
  TestSupport::TempDir dir;
  int status = -1;
  Json::Value expected;
};

inline Fixtures& Get() {
  static Fixtures* fixtures = [] {
    auto* made = new Fixtures();
    made->status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_bdae.py") + " " +
        TestSupport::ShellQuote(made->dir.Path().string()));
    if (made->status == 0) {
      Json::CharReaderBuilder builder;
      std::string errors;
      const std::string text = TestSupport::ReadFileBytes(made->dir / "expected.json");
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      if (!reader->parse(text.data(), text.data() + text.size(), &made->expected, &errors)) made->status = -2;
      VF::FileSystem::AddResourcesSearchPath(made->dir.Path());
    }
    return made;
  }();
  return *fixtures;
}

// A column-major matrix of 16 numbers.
inline glm::mat4 Matrix(const Json::Value& values) {
  glm::mat4 m(0.0f);
  for (int k = 0; k < 16; ++k) m[k / 4][k % 4] = values[k].asFloat();
  return m;
}

inline ::testing::AssertionResult MatricesNear(const glm::mat4& actual, const glm::mat4& expected) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      const float tolerance = 1e-5f * std::max(1.0f, std::fabs(expected[c][r]));
      if (!(std::fabs(actual[c][r] - expected[c][r]) <= tolerance)) {
        return ::testing::AssertionFailure() << "column " << c << " row " << r << ": " << actual[c][r]
                                             << " where " << expected[c][r] << " belongs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace BdaeFixtures
