#pragma once
// A tool's panel built from its shipped menu file on a full Core, and what
// the tests read off its elements: texts, check states, options and the
// colours the render proxies hold.
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "core/core.h"
#include "projects/fullcoretest.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace ToolPanel {

using VF::GUI::Element;

inline std::string Text(Element* element) {
  auto* label = dynamic_cast<VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : "(no label)";
}
inline bool Checked(Element* element) {
  auto* box = dynamic_cast<VF::GUI::CheckBox*>(element);
  return box != nullptr && box->IsChecked();
}
inline VF::GUI::RadioButton* Radio(Element* element) { return dynamic_cast<VF::GUI::RadioButton*>(element); }

// An RGBA colour as the python models print it.
inline glm::vec4 VecOf(const Json::Value& v) {
  return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat(), v[3].asFloat()};
}

inline testing::AssertionResult SameColour(const glm::vec4& got, const glm::vec4& want) {
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(got[i] - want[i]) > 1e-5f) {
      return testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                         << ") is not (" << want.x << ", " << want.y << ", " << want.z << ", "
                                         << want.w << ")";
    }
  }
  return testing::AssertionSuccess();
}

// The colour the element's render proxy holds; (-9, -9, -9, -9), which no
// colour is, for no element or a proxy without colours.
inline glm::vec4 ProxyColour(Element* element) {
  return element != nullptr && !element->GetProxy().GetColors().empty() ? element->GetProxy().GetColor()
                                                                        : glm::vec4(-9.0f);
}

inline std::string OptionLabel(VF::GUI::RadioButton* radio, int index) {
  if (radio == nullptr || index < 0 || static_cast<std::size_t>(index) >= radio->m_children.size()) return "(none)";
  return Text(radio->m_children[static_cast<std::size_t>(index)]->FindChild("CheckBoxLabel"));
}

// The Core with the text shader the panels' labels are drawn with, and the
// hands the test made (a hand: a tool and its panel).
template <typename Hand>
class ToolPanelTest : public FullCoreTest {
 protected:
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  }
  void TearDown() override {
    TextEngine::GetInstance().SetShader(nullptr);
    FullCoreTest::TearDown();
  }
  // The tools go while the Core and its projects still stand.
  void ReleaseProjects() override {
    m_hands.clear();
    if (m_core != nullptr) m_core->CloseProjects();
  }

  std::vector<std::unique_ptr<Hand>> m_hands;
};

}  // namespace ToolPanel
