/*
 * Draws the button hints around the VR controllers: plain text labels, rendered action labels and
 * icons. Load reads an XML table into maps of positions, colours, texts and icon files. Their keys
 * are strings joined from tool or controller family, hand, button suffix and state; the drawing
 * methods join the same parts again, so both sides must agree to the character. UpdateButtonLabels
 * is the entry point: it chooses the label style by controller family and the draw methods pass
 * geometry to the core's renderer. Rendered action labels are cached per hand until that hand's
 * tool changes.
 */
#include "toolchain/toolfactory/controllerconstants.h"

#include <array>
#include <cmath>
#include <limits>

#include <GL/glew.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"
#include "screensaver/screensaver.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/componentparameter.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

// A missing or short value is filled with zeros: "1 0.5" reads as (1, 0.5, 0, 0).
glm::vec4 Vec4Of(const pugi::xml_node& element) {
  return MakeVec4Parameter(element.attribute("value").value())->Get<glm::vec4>();
}

// The drawing methods put a state number into every text key, so an element without a state has to
// be stored under "0" to be found.
std::string StateOf(const pugi::xml_node& element) {
  const std::string state = element.attribute("state").value();
  return state.empty() ? std::string("0") : state;
}

// Towards zero, as the measurement takes colours; a value that is no
// number, or one past what an int holds, would make the conversion
// undefined: those count as 0 and as the bound.
int TruncatedChannel(float value) {
  // This catches the infinities as well as NaN, so they become 0 and not the bound; 254.9 becomes
  // 254 and 3e9 the largest int.
  if (!std::isfinite(value)) return 0;
  constexpr float k_bound = 2147483520.0f;  // the largest float below 2^31
  if (value >= k_bound) return std::numeric_limits<int>::max();
  if (value <= -k_bound) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The prefix and the name are joined without a separator: device "vive" with a vec4 named
// "_menu_offset" fills "vive_menu_offset", the key DrawTextLabel asks for. An absent parent has no
// children and adds nothing.
void ReadVec4Children(const pugi::xml_node& parent, const std::string& prefix, std::map<std::string, glm::vec4>& out) {
  for (const pugi::xml_node& vec : parent.children("vec4"))
    out[prefix + vec.attribute("name").value()] = Vec4Of(vec);
}

}  // namespace

ControllerConstants::ControllerConstants()
    : labelFontStyle(TextEngine::GetInstance().GetFontStyle("ControllerLabel")) {}

// The GL context must still be current here.
ControllerConstants::~ControllerConstants() {
  // The FBO's destructor frees its GL objects.
  labelTarget.reset();
  labelTemplate.reset();
}

// The template and the target are set up before the table is opened, so they are ready even when
// one of the early returns below is taken. A template that fails to load is reported later, by
// RenderActionLabel, when a label first needs it.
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
  // A short read counts as a failure, so a truncated table is not parsed. An empty file skips the
  // read and goes on to LoadTables as empty text.
  if (size > 0 && (!file.Read(text.data(), size, &got) || got != size)) {
    Print(1, "The controller label table \"%s\" could not be read (%zu of %zu bytes): the controllers show no button "
          "labels.", k_constantsFile, got, size);
    return;
  }
  LoadTables(text, k_constantsFile);
}

// Adds to the maps without clearing them, so a second call merges its table into the first and
// replaces equal keys. The size limit is checked again because a caller can pass text that did not
// come through Load.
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
  // A damaged document has been reported already, so this warns just for a well-formed one. With a
  // null root the loops below find no children, and nothing is added.
  if (parsed && !root) {
    Print(1, "The controller label table \"%s\" has no \"constants\" element: the controllers show no button labels.",
          fileName.c_str());
  }

  // The colours must come before the strings, since measuring the texts below uses "font_color".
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
      // For tool "Paint", a string "_trigger_str" with state 1 is stored as "Paint_trigger_str1",
      // which DrawTextLabel builds from the tool's name, the suffix, "_str" and the state.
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

  // DrawButtonIcon looks up names such as "menu_icon" and "mic_icon"; the face button's picture
  // comes from the tool instead.
  for (const pugi::xml_node& icon : root.child("icons").children("icon"))
    icons[icon.attribute("name").value()] = icon.attribute("value").value();
}


// ---- Button labels -----------------------------------------------------------

namespace {

enum class KeyUse { Icon, Action, Text };

// The family's word in the table's keys. Controllers of other makers look
// like Touch controllers for icons and action labels, like a Vive's for
// plain labels; a desktop or unknown device counts as another maker's.
std::string FamilyText(int family, KeyUse use) {
  switch (family) {
    case 0: return "vive";
    case 1: return "oculus";
    case 2: return "win";
    case 3: return "reverb";
    default: return use == KeyUse::Text ? "vive" : "oculus";
  }
}

constexpr int k_oculusFamily = 1;
constexpr int k_reverbFamily = 3;
constexpr int k_otherFamily = 4;
constexpr int k_oculusHeadset = 2;
constexpr int k_openVRHeadset = 3;
// The right hand's view is the next number, 11.
constexpr int k_leftRadialView = 10;

constexpr std::array<const char*, 9> k_radialSuffixes = {"_up",      "_down",     "_left",      "_right",  "_upRight",
                                                         "_upLeft",  "_downRight", "_downLeft", "_center"};

std::shared_ptr<VF::VR::IDevice> DeviceOf(const Core* core) {
  const VRSelector* selector = core != nullptr ? core->GetVRSelector() : nullptr;
  return selector != nullptr ? selector->GetVR() : nullptr;
}

int FamilyOf(const Core* core) {
  const std::shared_ptr<VF::VR::IDevice> device = DeviceOf(core);
  return device ? device->GetControllerType() : k_otherFamily;
}

int SelectorState(const Core* core) {
  const VRSelector* selector = core != nullptr ? core->GetVRSelector() : nullptr;
  // Without a selector the state is 0, which equals neither headset constant, so the microphone
  // hint and the second menu label are left out.
  return selector != nullptr ? selector->GetCurrentState() : 0;
}

std::string HandText(const VF::VR::IController& controller) { return controller.IsRightHand() ? "_r" : "_l"; }

// Where a point given in the controller's frame stands in the room.
glm::vec3 OnController(const glm::vec3& position, const glm::mat4& pose, const glm::vec4& offset,
                       const VF::VRWorldTransform* world) {
  // The offset's w decides whether the pose's own translation counts: pose * (0, 0, 0, 1) is that
  // translation, pose * (0, 0, 0, 0) is zero. An offset written with three numbers has w 0 and
  // loses it. The controller's position is added either way.
  const glm::vec3 local = position + glm::vec3(pose * offset);
  return world != nullptr ? world->TransformPoint(local) : local;
}

bool TracePenOnLeft(const Tool& tool, const VF::VR::IController& controller, const std::string& family) {
  // The test is on the family's word, not its number, so with icon and action keys an unknown
  // device passes as "oculus" too.
  if (family != "oculus" || controller.IsRightHand()) return false;
  const DefaultToolScene* scene = tool.GetComponent<DefaultToolScene>();
  return scene != nullptr && scene->IsTraceModel();
}

// Suffixes whose action labels come in two slots.
bool SlottedSuffix(const std::string& suffix) {
  return suffix == "_dial" || suffix == "_grip" || suffix == "_menu" || suffix == "_trigger";
}

bool IsRadialSuffix(const std::string& suffix) {
  for (const char* radial : k_radialSuffixes)
    if (suffix == radial) return true;
  return false;
}

}  // namespace

void ControllerConstants::WarnOnce(const std::string& key, const std::string& message) {
  // insert reports whether the key was new, so a problem met again on each draw is logged once per
  // key.
  if (!m_warned.insert(key).second) return;
  Print(1, "%s", message.c_str());
}

bool ControllerConstants::RequiredConstant(const std::string& key, const char* what, glm::vec4& value) {
  // find is used because operator[] would add a zero entry for the missing key, and the next call
  // would take that for a real position.
  const auto found = constants.find(key);
  if (found != constants.end()) {
    value = found->second;
    return true;
  }
  WarnOnce(key, std::string("The controller label table \"") + k_constantsFile + "\" has no constant \"" + key +
                    "\": that " + what + " is not drawn.");
  return false;
}

void ControllerConstants::UpdateButtonLabels(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool) {
  if (!controller || tool == nullptr) return;
  // The tool's rightHand picks the cache here, but the controller's IsRightHand picks it in
  // DrawActionLabel, so the caller must pass a tool with the controller of the same hand.
  std::map<std::string, std::shared_ptr<VF::Texture>>& cache = tool->rightHand ? rightLabelTextures : leftLabelTextures;
  Tool*& lastTool = tool->rightHand ? lastRightTool : lastLeftTool;
  // The cache keys hold suffix, state and slot but no tool name. Without this clearing, a new tool
  // would show the labels rendered for the one before. It stands ahead of the returns and the
  // label setting, so a change made while labels are hidden is noticed as well.
  if (lastTool != tool) {
    lastTool = tool;
    cache.clear();
  }

  const bool showLabels = ConfigManager::GetBoolVariable("showButtonLabels");
  Core* core = tool->core;
  // During a video capture the icons disappear too; switching off showButtonLabels hides the
  // labels alone.
  if (IsCapturingVideo(core)) return;
  const int family = FamilyOf(core);
  const int selectorState = SelectorState(core);
  const bool right = controller->IsRightHand();

  if (showLabels) {
    const VirtualDisplay* display = core != nullptr ? core->GetVirtualDisplay() : nullptr;
    // While the hand's radial menu is in view, its nine section labels take the place of the
    // button labels.
    if (display != nullptr && display->IsViewVisible(k_leftRadialView + (right ? 1 : 0))) {
      for (const char* suffix : k_radialSuffixes) DrawTextLabel(controller, tool, suffix, false, 0);
    } else if (family == k_oculusFamily) {
      const int s = tool->labelState;
      const std::shared_ptr<VF::VR::IDevice> device = DeviceOf(core);
      DrawActionLabel(controller, tool, "_menu", 0, 0);
      DrawActionLabel(controller, tool, "_grip", 0, 1);
      // With an A button the face label tells how to switch tools; without one, slot 0 of the grip
      // carries the same words. LoadTables fills both with "Switch Tool". Slot 1 of the grip,
      // drawn above, is left to the tool's own text.
      if (device && device->HasAButton())
        DrawActionLabel(controller, tool, "_face", 0, 0);
      else
        DrawActionLabel(controller, tool, "_grip", 0, 0);
      DrawActionLabel(controller, tool, "_trigger", s, 0);
      DrawActionLabel(controller, tool, "_trigger", s, 1);
      DrawActionLabel(controller, tool, "_dial", s, 0);
      DrawActionLabel(controller, tool, "_dial", s, 1);
      // The two lines place the "Voice Command" hint: on the left controller's microphone button
      // in one selector state, on slot 1 of the menu button in the other.
      if (selectorState == k_oculusHeadset && !right) DrawActionLabel(controller, tool, "_mic", 0, 0);
      if (selectorState == k_openVRHeadset) DrawActionLabel(controller, tool, "_menu", 0, 1);
    } else {
      const int s = tool->labelState;
      DrawTextLabel(controller, tool, "_menu", true, 0);
      DrawTextLabel(controller, tool, "_grip", true, 0);
      DrawTextLabel(controller, tool, "_trigger", true, s);
      DrawTextLabel(controller, tool, "_dial", true, s);
      if (family == k_oculusFamily || family == k_reverbFamily) DrawTextLabel(controller, tool, "_face", true, 0);
    }
  }

  if (!right && selectorState == k_oculusHeadset) DrawButtonIcon(controller, tool, "mic");
  DrawButtonIcon(controller, tool, "menu");
  // Families 0 and 2 get no face icon.
  if (family == k_oculusFamily || family == k_reverbFamily || family == k_otherFamily)
    DrawButtonIcon(controller, tool, "face");
}

void ControllerConstants::DrawTextLabel(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool,
                                        const std::string& suffix, bool withLeader, int state) {
  if (!controller || tool == nullptr) return;
  Core* core = tool->core;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  LabelTextureFactory* labels = core != nullptr ? core->GetLabelTextureFactory() : nullptr;
  if (renderer == nullptr || labels == nullptr) return;
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const bool right = controller->IsRightHand();

  const std::string key = tool->name + suffix + "_str" + std::to_string(state);
  // An unknown key yields an empty text, which ends the method below unless a radial menu supplies
  // one.
  std::string text = labelTexts[key];
  std::string family = FamilyText(FamilyOf(core), KeyUse::Text);
  const bool radial = IsRadialSuffix(suffix);
  if (radial) {
    family = "radialMenu";
    // A section's label comes from the tool's menu and replaces the table's text; without a menu
    // component the table's text stays.
    const RadialMenuComponentBase* menu = tool->GetComponent<RadialMenuComponent>();
    if (menu == nullptr) menu = tool->GetComponent<HexaRadialMenuComponent>();
    if (menu != nullptr) text = menu->GetSectionLabel(RadialSectionFromSuffix(suffix));
  }

  // The test is on the text, so it hides a label on whatever button it sits when the word occurs
  // in it. Each hand has its own teleport setting, and demo mode or exhibit mode hides these
  // labels for both.
  if (text.find("Teleport") != std::string::npos) {
    const bool teleportOn = ConfigManager::GetBoolVariable(right ? "primaryTeleport" : "secondaryTeleport");
    const ScreenSaver* screenSaver = core->GetScreenSaver();
    const bool exhibit = screenSaver != nullptr && screenSaver->GetIsExhibitMode();
    if (!teleportOn || ConfigManager::GetBoolVariable("demoMode") || exhibit) return;
  }
  if (text.empty()) return;

  glm::vec4 offset(0.0f);
  glm::vec4 reference(0.0f);
  glm::ivec2 pixelSize(0);
  glm::vec3 position = controller->GetPosition();
  glm::mat4 pose = controller->GetOrientation();
  // The reference stays valid although later lookups with operator[] may add entries to constants,
  // because std::map does not move its elements.
  const glm::vec4& fontColour = constants["font_color"];
  if (radial) {
    offset = constants["radialMenu" + suffix + "_offset"];
    TextEngine& engine = TextEngine::GetInstance();
    const glm::ivec2 dpi = engine.GetDPI();
    // The text engine is shared, so its DPI is put back after this one measurement; otherwise
    // texts drawn later would change.
    engine.SetDPI(0, 0);
    glm::ivec4 colour(0);
    for (int i = 0; i < 4; ++i) colour[i] = TruncatedChannel(fontColour[i]);
    pixelSize = engine.MeasureText(text, colour, labelFontStyle);
    engine.SetDPI(dpi.x, dpi.y);
    const VirtualDisplay* display = core->GetVirtualDisplay();
    glm::mat4 transform = display != nullptr ? display->GetRadialTransform(right) : glm::mat4(1.0f);
    const glm::vec3 translation(transform[3]);
    // OnController below maps local points to the world, so the menu's world transform is first
    // brought into local space. Its translation moves into position and leaves the matrix, since
    // an offset with w 1 would otherwise add it a second time.
    transform[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    position = world != nullptr ? world->InverseTransformPoint(translation) : translation;
    pose = world != nullptr ? world->ToLocal(transform) : transform;
  } else {
    // Vive keys name no hand: "vive_menu_offset" serves both, while others are like
    // "win_r_menu_offset".
    const std::string base = family == "vive" ? family + suffix : family + HandText(*controller) + suffix;
    offset = constants[base + "_offset"];
    reference = constants[base + "_ref_offset"];
    pixelSize = labelSizes[key];
  }

  const glm::vec3 at = OnController(position, pose, offset, world);
  const VF::TexturePtr texture =
      labels->GetLabelTexture(text, fontColour, constants["bg_color"], labelFontStyle, pixelSize, true);
  renderer->AddVertex(at, k_labelSize, glm::ivec4(255, 255, 255, 255));
  renderer->SetBillboardTexture(texture, pixelSize, pixelSize / 2);
  renderer->EndBillboards();

  // The leader runs from the label to the button's reference point, almost transparent with alpha
  // 10 of 255.
  if (withLeader && !radial) {
    const glm::vec3 button = OnController(position, pose, reference, world);
    renderer->AddVertex(at, k_leaderSize, glm::ivec4(255, 255, 255, 10));
    renderer->AddVertex(button, k_leaderSize, glm::ivec4(255, 255, 255, 10));
    renderer->EndLines();
  }
}

void ControllerConstants::DrawActionLabel(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool,
                                          const std::string& suffix, int state, int slot) {
  if (!controller || tool == nullptr) return;
  Core* core = tool->core;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  if (renderer == nullptr) return;
  const bool right = controller->IsRightHand();
  const bool slotted = SlottedSuffix(suffix);

  // Tool "Paint" with "_trigger", slot 1 and state 0 gives "Paint_trigger_str_10"; the unslotted
  // "_face" gives "Paint_face_str0".
  const std::string textKey = slotted ? tool->name + suffix + "_str_" + std::to_string(slot) + std::to_string(state)
                                      : tool->name + suffix + "_str" + std::to_string(state);
  const std::pair<std::string, std::string>& texts = actionLabels[textKey];
  if (texts.second.empty()) return;

  // The corners first: a label the table cannot place is not rendered.
  const std::string family = FamilyText(FamilyOf(core), KeyUse::Action);
  const std::string base = family + HandText(*controller) + suffix + "_offset";
  const std::string slotText = slotted ? "_" + std::to_string(slot) : std::string();
  glm::vec4 topLeft(0.0f);
  glm::vec4 bottomRight(0.0f);
  glm::vec4 bottomLeft(0.0f);
  // The slot ends the position key, as in "oculus_r_trigger_offset_tl_1". The first corner that is
  // missing is reported and ends the drawing.
  if (!RequiredConstant(base + "_tl" + slotText, "action label", topLeft) ||
      !RequiredConstant(base + "_br" + slotText, "action label", bottomRight) ||
      !RequiredConstant(base + "_bl" + slotText, "action label", bottomLeft))
    return;

  std::map<std::string, std::shared_ptr<VF::Texture>>& cache = right ? rightLabelTextures : leftLabelTextures;
  // State comes before slot here, the reverse of the text key: state 1, slot 0 is "_trigger10" in
  // the cache but "_str_01" in the table. The two kinds of key must not be exchanged.
  const std::string cacheKey = suffix + std::to_string(state) + std::to_string(slot);
  std::shared_ptr<VF::Texture> texture;
  const auto cached = cache.find(cacheKey);
  if (cached != cache.end()) {
    texture = cached->second;
  } else {
    // The side mirrors between the hands: the texts sit left for the right trigger and right for
    // the right dial, and the other way round on the left controller.
    const bool nearSide = suffix == "_dial" || suffix == "_mic";
    const bool textsLeft = right ? !nearSide : nearSide;
    texture = RenderActionLabel(texts.first, texts.second, textsLeft);
    // A failure is not cached, so rendering is tried again on the next call, while WarnOnce keeps
    // the log short.
    if (!texture) return;
    cache[cacheKey] = texture;
  }

  // The corners are local copies, so the shift does not add up in the table from one draw to the
  // next.
  if (right || TracePenOnLeft(*tool, *controller, family)) {
    topLeft.z -= k_zCorrection;
    bottomRight.z -= k_zCorrection;
    bottomLeft.z -= k_zCorrection;
  }
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 position = controller->GetPosition();
  const glm::mat4 pose = controller->GetOrientation();
  const glm::ivec4 white(255, 255, 255, 255);
  // Bottom left, bottom right, top left: the quad's fourth corner follows from these, and
  // DrawButtonIcon keeps the same order.
  renderer->AddVertex(OnController(position, pose, bottomLeft, world), 0.5f, white);
  renderer->AddVertex(OnController(position, pose, bottomRight, world), 0.5f, white);
  renderer->AddVertex(OnController(position, pose, topLeft, world), 0.5f, white);
  renderer->SetBillboardTexture(texture, glm::ivec2(k_labelWidth, k_labelHeight), glm::ivec2(0));
  // The alpha-texture quads of the renderer, spanned by three corners.
  renderer->EndAlphaPlanes(0);
}

std::shared_ptr<VF::Texture> ControllerConstants::RenderActionLabel(const std::string& action,
                                                                    const std::string& description, bool textsLeft) {
  if (!labelTemplate || !labelTarget) {
    WarnOnce(k_templateFile, std::string("The button label template \"") + k_templateFile +
                                 "\" did not load: the controllers show no action labels.");
    return nullptr;
  }
  // The texts and layout are set on a copy, so the template stays as loaded for the next label.
  // Both label pointers belong to the copy and last as long as it does.
  std::unique_ptr<VF::GUI::Element> copy = labelTemplate->Clone();
  auto* actionLabel = dynamic_cast<VF::GUI::Label*>(copy->FindChild("Action"));
  auto* descriptionLabel = dynamic_cast<VF::GUI::Label*>(copy->FindChild("Description"));
  if (actionLabel == nullptr || descriptionLabel == nullptr) {
    const char* missing = actionLabel == nullptr ? "Action" : "Description";
    WarnOnce(std::string(k_templateFile) + "/" + missing,
             std::string("The button label template \"") + k_templateFile + "\" has no label \"" + missing +
                 "\": the controllers show no action labels.");
    return nullptr;
  }
  using VF::GUI::Label;
  using VF::GUI::LayoutSide;
  using VF::GUI::LayoutUnit;
  actionLabel->SetText("<b><c#E1E0E0FF>[" + action + "]</c></b>", true);
  descriptionLabel->SetText("<c#C1C3C7FF>" + description + "</c>", true);
  // The template's own placement is dropped, so the values added below alone decide where the
  // texts stand.
  actionLabel->ClearLayout();
  descriptionLabel->ClearLayout();
  const LayoutSide side = textsLeft ? LayoutSide::Left : LayoutSide::Right;
  const std::int32_t horizontal = textsLeft ? Label::k_left : Label::k_right;
  actionLabel->m_alignment = horizontal | Label::k_bottom;
  descriptionLabel->m_alignment = horizontal | Label::k_top;
  actionLabel->AddLayoutValue(side, LayoutUnit::Rel, 10.0f);
  descriptionLabel->AddLayoutValue(side, LayoutUnit::Rel, 10.0f);
  actionLabel->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 0.0f);
  actionLabel->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.0f);
  actionLabel->AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Rel, 58.0f);
  descriptionLabel->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 0.0f);
  descriptionLabel->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.0f);
  descriptionLabel->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 55.0f);

  // What does not fit the target is cut at its edges by the framebuffer.
  VF::TexturePtr texture = LabelTextureFactory::NewLabelTexture({k_labelWidth, k_labelHeight}, action);
  // One target serves all action labels: each rendering attaches a fresh texture, so labels
  // already in the cache keep their pictures.
  labelTarget->SetColorTexture(texture);
  glDisable(GL_CULL_FACE);
  // Transparent around the texts, whatever the frame clears to.
  LabelTextureFactory::DrawPanelInto(*labelTarget, *copy, k_labelWidth, k_labelHeight, 72);
  return texture;
}

void ControllerConstants::DrawButtonIcon(const std::shared_ptr<VF::VR::IController>& controller, Tool* tool,
                                         const std::string& name) {
  if (!controller || tool == nullptr) return;
  Core* core = tool->core;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  if (renderer == nullptr) return;
  const std::string family = FamilyText(FamilyOf(core), KeyUse::Icon);
  const std::string centreKey = family == "vive" ? "vive_" + name + "_ref_offset"
                                                 : family + HandText(*controller) + "_" + name + "_ref_offset";
  glm::vec4 c(0.0f);
  if (!RequiredConstant(centreKey, "button icon", c)) return;

  std::string file;
  if (name == "face") {
    std::string shownName;
    std::string description;
    tool->GetIconDisplayNameDescription(file, shownName, description);
  } else {
    const auto icon = icons.find(name + "_icon");
    if (icon != icons.end()) file = icon->second;
  }
  if (file.empty()) {
    // The face warning is keyed by tool, as each tool brings its own icon; the others are keyed by
    // button. The "icon:" prefix keeps these keys apart from those of missing constants.
    WarnOnce("icon:" + (name == "face" ? tool->name : name),
             name == "face" ? "The tool \"" + tool->name + "\" has no icon: its face button shows none."
                            : std::string("The controller label table \"") + k_constantsFile + "\" names no file for \"" +
                                  name + "_icon\": that button icon is not drawn.");
    return;
  }

  if (TracePenOnLeft(*tool, *controller, family)) c.z -= k_zCorrection;
  // Half the side, and its run along y and z at the 50-degree tilt.
  constexpr float h = 0.006f;
  // a is 0.006 * cos 50° and b is 0.006 * sin 50°. From the first corner to the third the step is
  // 2a in y and 2b in z, a length of 0.012 like the width 2h, so the icon stays square. If h or
  // the tilt changes, both must be worked out again; e shifts the three corners alike.
  constexpr float a = 0.00385672576f;
  constexpr float b = 0.0045962669f;
  constexpr float e = 0.0001f;
  const glm::vec4 corners[3] = {{c.x - h, c.y - a + e, c.z - b - e, 1.0f},
                                {c.x + h, c.y - a + e, c.z - b - e, 1.0f},
                                {c.x - h, c.y + a + e, c.z + b - e, 1.0f}};
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 position = controller->GetPosition();
  const glm::mat4 pose = controller->GetOrientation();
  for (const glm::vec4& corner : corners)
    renderer->AddVertex(OnController(position, pose, corner, world), 0.0f, glm::ivec4(0, 0, 0, 255));
  // Assigning through the reference stores the texture in the map, so it stays held between draws
  // although the manager is asked each time.
  VF::TexturePtr& texture = m_iconTextures[file];
  texture = TextureManager::GetInstance().GetTexture(file, false);
  renderer->SetBillboardTexture(texture, glm::ivec2(96, 96), glm::ivec2(0));
  renderer->EndFlaggedBillboards(0);
}
