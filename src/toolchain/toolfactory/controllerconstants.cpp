#include "toolchain/toolfactory/controllerconstants.h"

#include <cmath>
#include <limits>

#include <pugixml.hpp>

#include "misc/logging.h"
#include "toolchain/toolfactory/componentparameter.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

glm::vec4 Vec4Of(const pugi::xml_node& element) {
  return MakeVec4Parameter(element.attribute("value").value())->Get<glm::vec4>();
}

std::string StateOf(const pugi::xml_node& element) {
  const std::string state = element.attribute("state").value();
  return state.empty() ? std::string("0") : state;
}

// Towards zero, as the measurement takes colours; a value that is no
// number, or one past what an int holds, would make the conversion
// undefined: those count as 0 and as the bound.
int TruncatedChannel(float value) {
  if (!std::isfinite(value)) return 0;
  constexpr float k_bound = 2147483520.0f;  // the largest float below 2^31
  if (value >= k_bound) return std::numeric_limits<int>::max();
  if (value <= -k_bound) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

void ReadVec4Children(const pugi::xml_node& parent, const std::string& prefix, std::map<std::string, glm::vec4>& out) {
  for (const pugi::xml_node& vec : parent.children("vec4"))
    out[prefix + vec.attribute("name").value()] = Vec4Of(vec);
}

}  // namespace

ControllerConstants::ControllerConstants()
    : labelFontStyle(TextEngine::GetInstance().GetFontStyle("ControllerLabel")) {}

ControllerConstants::~ControllerConstants() {
  // The FBO's destructor frees its GL objects.
  labelTarget.reset();
  labelTemplate.reset();
}

void ControllerConstants::Load() {
  labelTemplate = GUILoader::GetInstance().LoadDOC(k_templateFile);
  labelTarget = std::make_unique<VF::FBO>();
  labelTarget->Init(k_labelWidth, k_labelHeight, false, true, true, false);

  const VF::FileHandle file = VF::FileSystem::OpenFile(k_constantsFile, VF::IFile::FILE_READ, VF::Location::Resources);
  if (!file.Valid()) {
    Print(1, "The controller label table \"%s\" is missing: the controllers show no button labels.", k_constantsFile);
    return;
  }
  const std::size_t size = file.GetSize();
  if (size > k_maxFileBytes) {
    Print(1,
          "The controller label table \"%s\" is %zu bytes, more than the %zu a label table may have: the controllers "
          "show no button labels.",
          k_constantsFile, size, k_maxFileBytes);
    return;
  }
  std::string text(size, '\0');
  std::size_t got = 0;
  if (size > 0 && (!file.Read(text.data(), size, &got) || got != size)) {
    Print(1, "The controller label table \"%s\" could not be read (%zu of %zu bytes): the controllers show no button "
          "labels.", k_constantsFile, got, size);
    return;
  }
  LoadTables(text, k_constantsFile);
}

void ControllerConstants::LoadTables(const std::string& text, const std::string& fileName) {
  if (text.size() > k_maxFileBytes) {
    Print(1,
          "The controller label table \"%s\" is %zu bytes, more than the %zu a label table may have: the controllers "
          "show no button labels.",
          fileName.c_str(), text.size(), k_maxFileBytes);
    return;
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  // What the parser built up to the damage is still read.
  if (!parsed) {
    Print(1, "The controller label table \"%s\" is damaged: %s at byte %td; only what comes before is used.",
          fileName.c_str(), parsed.description(), parsed.offset);
  }
  const pugi::xml_node root = document.child("constants");
  if (parsed && !root) {
    Print(1, "The controller label table \"%s\" has no \"constants\" element: the controllers show no button labels.",
          fileName.c_str());
  }

  ReadVec4Children(root.child("colors"), std::string(), constants);

  const pugi::xml_node offsets = root.child("offsets");
  for (const pugi::xml_node& device : offsets.children("device"))
    ReadVec4Children(device, device.attribute("name").value(), constants);
  for (const pugi::xml_node& component : offsets.children("component"))
    ReadVec4Children(component, component.attribute("name").value(), constants);

  glm::ivec4 fontColour(0);
  const auto colour = constants.find("font_color");
  if (colour != constants.end()) {
    for (int i = 0; i < 4; ++i) fontColour[i] = TruncatedChannel(colour->second[i]);
  }
  TextEngine& textEngine = TextEngine::GetInstance();
  for (const pugi::xml_node& toolElement : root.child("strings").children("tool")) {
    const std::string toolName = toolElement.attribute("name").value();
    for (const pugi::xml_node& string : toolElement.children("string")) {
      const std::string key = toolName + string.attribute("name").value() + StateOf(string);
      const std::string value = string.attribute("value").value();
      labelTexts[key] = value;
      labelSizes[key] = textEngine.MeasureText(value, fontColour, labelFontStyle);
    }
  }

  for (const pugi::xml_node& toolElement : root.child("newStrings").children("tool")) {
    const std::string toolName = toolElement.attribute("name").value();
    for (const pugi::xml_node& string : toolElement.children("string")) {
      const std::string action = string.attribute("action").value();
      if (action.empty()) continue;
      const std::string key = toolName + string.attribute("name").value() + StateOf(string);
      actionLabels[key] = {action, string.attribute("description").value()};
    }
    // The buttons whose meaning no tool changes.
    actionLabels[toolName + "menu_str_00"] = {"Press", "Menu"};
    actionLabels[toolName + "face_str0"] = {"Press", "Switch Tool"};
    actionLabels[toolName + "grip_str_00"] = {"Press", "Switch Tool"};
    actionLabels[toolName + "mic_str0"] = {"Hold", "Voice Command"};
    actionLabels[toolName + "menu_str_10"] = {"Hold", "Voice Command"};
  }

  for (const pugi::xml_node& icon : root.child("icons").children("icon"))
    icons[icon.attribute("name").value()] = icon.attribute("value").value();
}

void ControllerConstants::UpdateButtonLabels(const std::shared_ptr<VF::VR::IController>&, Tool*) {}
