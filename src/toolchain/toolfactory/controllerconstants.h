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
#include <set>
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
  // Queues this frame's labels and icons of the hand's active tool in the
  // Core's geometry renderer: plain labels (with leader lines) or, on Oculus
  // Touch controllers, rendered action labels; the radial menu's section
  // names while that hand's radial view is up; the button icons. Nothing
  // while key frames are captured to video. A new tool on a hand empties
  // that hand's rendered labels. Needs the GL context: action labels are
  // rendered here the first time they show.
  void UpdateButtonLabels(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool);
  // A billboard of the text of tool name + suffix + "_str" + state beside
  // its button, with a faint line to the button when withLeader is set; a
  // radial suffix ("_up" ... "_center") takes the text of the tool's radial
  // menu and stands over that hand's menu. Texts naming "Teleport" show
  // only while that hand may teleport, outside demo and exhibit modes.
  void DrawTextLabel(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool, const std::string& suffix,
                     bool withLeader, int state);
  // "[action]" over its description, rendered once per (suffix, state,
  // slot) and hand into a 400 x 88 texture, shown as a quad fixed to the
  // controller at the three corners the table gives.
  void DrawActionLabel(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool, const std::string& suffix,
                       int state, int slot);
  // A 0.012 square of the icon ("menu", "face" = the tool's own icon,
  // "mic") over its button, tilted 50 degrees about the controller's x axis.
  void DrawButtonIcon(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool, const std::string& name);

  // What the z of a right-hand label corner (and of a left trace pen's) is
  // pulled back by, so the quad sits on the controller's shell.
  static constexpr float k_zCorrection = 0.001819f;
  static constexpr float k_labelSize = 0.00065f;
  static constexpr float k_leaderSize = 0.0005f;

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

 private:
  // The rendered "[action]" over "description" texture; null when the
  // template lacks one of its two labels (told once).
  std::shared_ptr<VF::Texture> RenderActionLabel(const std::string& action, const std::string& description,
                                                 bool textsLeft);
  // The constant of `key` when the table has it; otherwise false, with
  // one warning per key saying which `what` is not drawn.
  bool RequiredConstant(const std::string& key, const char* what, glm::vec4& value);
  // One warning for each distinct `key`, however many frames ask.
  void WarnOnce(const std::string& key, const std::string& message);

  std::set<std::string> m_warned;
  // The texture manager keeps only weak references: without these the
  // icons would be read from their files again every frame, once the
  // renderer has let go of the last frame's.
  std::map<std::string, std::shared_ptr<VF::Texture>> m_iconTextures;
};
