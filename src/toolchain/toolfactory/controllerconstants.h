#pragma once
// What the controllers need to show the active tool's button labels: named
// vec4 constants (colours, label and icon positions per device and hand),
// each tool's label texts in two tables with the measured size of the plain
// ones, the icon textures, the template that action labels are rendered
// from and the target they are rendered into.
//
// "ControllerConstants.xml" (root "constants"): "colors" and "offsets" fill
// one table of vec4 constants, keyed by plain concatenation of the names
// (device or component name + vec4 name); "strings" and "newStrings" key
// each text by tool name + string name + state ("0" when absent); "icons"
// names texture files. A later entry of one key replaces an earlier one.
// Frame thread only; Load and the destructor need the GL context.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

namespace VF {
class FBO;
class Texture;
namespace GUI {
class Element;
}
}  // namespace VF
namespace VF::VR {
class IController;
}
class Tool;

class VOXMIRA_API ControllerConstants {
 public:
  static constexpr const char* k_constantsFile = "ControllerConstants.xml";
  static constexpr const char* k_templateFile = "buttonLabelTemplate.xml";
  // A label table is a few hundred kilobytes; anything past this is not one.
  static constexpr std::size_t k_maxFileBytes = 16u << 20;
  static constexpr int k_labelWidth = 400;
  static constexpr int k_labelHeight = 88;

  ControllerConstants();
  ~ControllerConstants();
  ControllerConstants(const ControllerConstants&) = delete;
  ControllerConstants& operator=(const ControllerConstants&) = delete;

  // The template, the render target and the tables. A missing, oversized
  // or damaged table file is told in one warning; what parsed is kept.
  void Load();
  // The tables from the text of a table file named `fileName` (which only
  // names it in warnings).
  void LoadTables(const std::string& text, const std::string& fileName);
  // Lays out the hand's button labels for its active tool (the button
  // labels' own work fills it in).
  void UpdateButtonLabels(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool);

  std::int32_t labelFontStyle = 0;
  std::map<std::string, glm::vec4> constants;
  std::map<std::string, glm::ivec2> labelSizes;
  std::map<std::string, std::string> labelTexts;
  std::map<std::string, std::string> icons;
  std::map<std::string, std::pair<std::string, std::string>> actionLabels;
  std::unique_ptr<VF::GUI::Element> labelTemplate;
  std::unique_ptr<VF::FBO> labelTarget;
  std::map<std::string, std::shared_ptr<VF::Texture>> leftLabelTextures;
  std::map<std::string, std::shared_ptr<VF::Texture>> rightLabelTextures;
  Tool* lastLeftTool = nullptr;
  Tool* lastRightTool = nullptr;
};
