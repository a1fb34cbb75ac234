// The base controller's pose filter, which the headsets' controllers share:
// with alpha = 1 / "controllerSmoothing", a lerp of the position and a
// rotation moved along the shorter arc (scipy.spatial.transform.Slerp in
// scripts/narratormenu_model.py), the first pose taken as it is, and no
// filter at 1 or below.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <json/json.h>

#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

// Keeps the base class's pose setters.
class FilteredController : public VF::VR::IController {
 public:
  const std::vector<glm::vec2>& GetAxes() const override { return m_axes; }
  const std::vector<std::int32_t>& GetButtons() const override { return m_buttons; }
  void SetVibration(float, int) override {}

 private:
  std::vector<glm::vec2> m_axes;
  std::vector<std::int32_t> m_buttons;
};

Json::Value MatrixJson(const glm::mat4& m) {
  Json::Value values(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) values.append(m[c][r]);
  return values;
}

TEST(ControllerSmoothing, PoseFilterMatchesScipySlerp) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // A sequence with wide turns (some past half a turn, so that the shorter
  // arc is the other way round), tiny ones (the components' lerp), and a
  // pose with a translation, which the filtered rotation drops.
  std::vector<std::pair<glm::vec3, glm::mat4>> steps;
  glm::mat4 last(1.0f);
  for (int i = 0; i < 40; ++i) {
    const glm::vec3 axis = glm::normalize(glm::vec3(unit(random), unit(random), unit(random)) + glm::vec3(0.01f));
    float angle = 3.1f * unit(random);
    if (i % 7 == 3) angle = 1e-5f;
    glm::mat4 m = i % 7 == 3 ? last * glm::rotate(glm::mat4(1.0f), angle, axis) : glm::rotate(glm::mat4(1.0f), angle, axis);
    if (i % 5 == 1) m[3] = glm::vec4(unit(random), unit(random), unit(random), 1.0f);
    last = m;
    steps.emplace_back(glm::vec3(unit(random), 1.0f + unit(random), unit(random)), m);
  }
  for (const float smoothing : {4.0f, 1.5f, 20.0f, 1.0f, 0.5f}) {
    SCOPED_TRACE("controllerSmoothing " + std::to_string(smoothing));
    TestSupport::SettingsScope settings;
    settings.SetFloat("controllerSmoothing", smoothing);
    FilteredController controller;
    Json::Value request(Json::objectValue);
    request["smoothing"] = smoothing;
    std::vector<std::pair<glm::vec3, glm::mat4>> got;
    for (const auto& [position, matrix] : steps) {
      Json::Value step(Json::objectValue);
      for (int k = 0; k < 3; ++k) step["position"].append(position[k]);
      step["matrix"] = MatrixJson(matrix);
      request["steps"].append(step);
      controller.SetPosition(position);
      controller.SetOrientation(matrix);
      got.emplace_back(controller.GetPosition(), controller.GetOrientation());
    }
    const Json::Value want = TestSupport::RunScriptOracle("narratormenu_model.py", "smoothing", request)["steps"];
    ASSERT_EQ(want.size(), got.size());
    for (Json::ArrayIndex i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i].first[k], want[i]["position"][k].asFloat(), 2e-5f);
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
          EXPECT_NEAR(got[i].second[c][r], want[i]["matrix"][c * 4 + r].asFloat(), 2e-5f) << c << "," << r;
    }
  }
}

}  // namespace
