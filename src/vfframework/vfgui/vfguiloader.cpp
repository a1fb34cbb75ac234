/*
 * Turns GUI XML files into trees of elements. SetGUIDirectory has to come first: it sets the
 * prefix of the file paths and reads the colour variables that "$name" colours refer to. LoadDOC
 * then reads and parses a screen and passes its "body" to ParseNode, which builds one element
 * through the class table and calls itself for the children. Actors are created from prototypes
 * registered by name during static initialisation. A bad value inside a screen is skipped or
 * replaced by a default, while a file that is missing, broken or without "body" gives null.
 */
#include "vfframework/vfgui/vfguiloader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <glm/vec2.hpp>
#include <pugixml.hpp>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiactors.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

// Every error line is followed by its source location.
#define GUI_ERROR(...)                                   \
  do {                                                   \
    Print(2, __VA_ARGS__);                               \
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__); \
  } while (false)

namespace {

using VF::GUI::Element;
using VF::GUI::ElementClass;
using VF::GUI::ElementSettings;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using VF::GUI::LayoutValue;

constexpr const char* k_colourFile = "_ColorVariables.xml";
constexpr float k_colourScale = 0.003921569f;  // 1/255 as the theme stores it
// 2 | 16 = 18, the same value as the default of ElementSettings::alignment.
constexpr int k_defaultAlignment = 2 | 16;     // BOTTOM | RIGHT

// Screens may be loaded by anything that runs after static initialisation.
[[maybe_unused]] const bool k_actorsRegistered = (GUILoader::GetInstance().RegisterGUIActorClasses(), true);

// Deeper nesting is left out: the tree is built, updated, drawn and
// destroyed recursively, and a hostile file must not exhaust the stack.
constexpr int k_maxDepth = 256;

// Text of blanks alone gives an empty string. Past that check a non-blank character exists, so the
// second search cannot fail: for " 12 " first is 1 and last is 2, which gives a length of 2.
std::string Trim(const std::string& text) {
  const char* const blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A whole number as GUI XML writes colour and texture-coordinate parts: the
// leading integer of the text (0 when there is none), taken modulo 256.
int ByteOf(const std::string& part) {
  const long long value = std::strtoll(part.c_str(), nullptr, 10);
  // The remainder of a negative number is negative in C++, hence the added 256 and second modulo:
  // 300 gives 44, -1 gives 255. "12.7" gives 12, as strtoll stops at the point.
  return static_cast<int>(((value % 256) + 256) % 256);
}

// A colour variable's component: the whole part must be a finite number.
bool ParseComponent(const std::string& part, float& value) {
  const std::string trimmed = Trim(part);
  if (trimmed.empty()) return false;
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
  // reject a good number.
  errno = 0;
  const float parsed = std::strtof(trimmed.c_str(), &end);
  // The end pointer rejects trailing text such as "12px". The finite check is needed as well
  // because strtof accepts "nan" and "inf". On failure the caller's value is untouched.
  if (end != trimmed.c_str() + trimmed.size() || errno == ERANGE || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// "u0,v0" with exactly two parts, else nothing.
bool ParseUv(const char* text, glm::vec2& uv) {
  // Both parts go through ByteOf, so coordinates are whole numbers: "0.5,1" gives (0, 1). On
  // failure uv keeps what the caller had in it.
  const std::vector<std::string> parts = GUILoader::SplitString(text, ',');
  if (parts.size() != 2) return false;
  uv = glm::vec2(static_cast<float>(ByteOf(parts[0])), static_cast<float>(ByteOf(parts[1])));
  return true;
}

// The comparison is exact and case-sensitive. 0 stands for "no keyword", which works because each
// real flag is a non-zero bit.
int AlignmentFlag(const char* keyword) {
  static const std::pair<const char*, int> k_flags[] = {{"TOP", 1},   {"BOTTOM", 2}, {"VCENTER", 4},
                                                        {"LEFT", 8},  {"RIGHT", 16}, {"HCENTER", 32}};
  for (const auto& [name, flag] : k_flags) {
    if (std::string(keyword) == name) return flag;
  }
  return 0;
}

// The flag of "align0" (RIGHT | BOTTOM when absent or no keyword), with the
// flag of "align1" OR-ed into it.
int ReadAlignment(const pugi::xml_node& node) {
  // "TOP" with "HCENTER" gives 1 | 32 = 33. The default replaces only a missing "align0", so
  // "align1" set to "LEFT" on its own gives 18 | 8 = 26.
  int alignment = AlignmentFlag(node.attribute("align0").as_string());
  if (alignment == 0) alignment = k_defaultAlignment;
  return alignment | AlignmentFlag(node.attribute("align1").as_string());
}

ElementSettings ReadSettings(const pugi::xml_node& node, bool isLabel, const std::vector<LayoutValue>& layout) {
  ElementSettings settings;
  settings.name = node.attribute("name").as_string();
  settings.action = node.attribute("action").as_string();
  settings.argument = node.attribute("argument").as_string();
  // Other classes keep the struct's defaults for these three fields, and the text engine is not
  // asked for a font style on their behalf.
  if (isLabel) {
    const pugi::xml_attribute font = node.attribute("font");
    if (font) settings.fontStyle = TextEngine::GetInstance().GetFontStyle(font.as_string());
    settings.alignment = ReadAlignment(node);
    settings.text = node.attribute("text").as_string();
  }
  settings.checked = node.attribute("checked").as_bool(false);
  settings.seconds = node.attribute("seconds").as_float(10.0f);
  settings.min = node.attribute("min").as_float(0.0f);
  settings.max = node.attribute("max").as_float(0.0f);
  settings.increment = node.attribute("increment").as_float(-1.0f);
  settings.minIncrement = node.attribute("minIncrement").as_float(-1.0f);
  settings.minDecrement = node.attribute("minDecrement").as_float(-1.0f);
  settings.maxIncrement = node.attribute("maxIncrement").as_float(-1.0f);
  settings.maxDecrement = node.attribute("maxDecrement").as_float(-1.0f);
  settings.internalLengthPt = node.attribute("internalLengthPt").as_float(0.0f);
  settings.direction = node.attribute("direction").as_string();
  // Document order decides: the first width attribute of "position" wins and later ones are
  // ignored here, though they still reach the element as layout values.
  for (const LayoutValue& value : layout) {
    if (value.side == LayoutSide::Width) {
      settings.firstWidth = value.value;
      break;
    }
  }
  return settings;
}

// Each attribute of "position" becomes one layout value, in document order, with the side and unit
// taken from the attribute's name. A missing "position" is a null node without attributes and
// gives an empty list.
std::vector<LayoutValue> ReadLayout(const pugi::xml_node& position) {
  std::vector<LayoutValue> layout;
  for (const pugi::xml_attribute& attribute : position.attributes()) {
    layout.push_back(Element::ParseLayoutKey(attribute.name(), attribute.as_float()));
  }
  return layout;
}

}  // namespace

GUILoader& GUILoader::GetInstance() {
  // Constructed on first use, which matters because the initialiser of k_actorsRegistered already
  // calls this during static initialisation.
  static GUILoader instance;
  return instance;
}

void GUILoader::SetGUIDirectory(const std::string& path) {
  // File names are appended to this string as it stands, so the path needs its trailing separator.
  m_guiDirectory = path;
  LoadColorVariables();
}

// Empty parts in front or in the middle are kept, but nothing is added after a final delimiter:
// "a,,b" gives "a", "" and "b", while "a," gives just "a". Empty text gives no parts. The checks
// on the number of parts elsewhere rely on this.
std::vector<std::string> GUILoader::SplitString(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

void GUILoader::LoadColorVariables() {
  m_colours.clear();
  const std::string path = m_guiDirectory + k_colourFile;
  const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::Resources);
  // A directory without a colour file is not an error, so nothing is logged.
  if (!file.Valid()) return;

  const std::string text = file.ReadAll();
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) {
    GUI_ERROR("%s does not parse: %s at byte %td; no colour variables", path.c_str(), parsed.description(),
              parsed.offset);
    return;
  }

  // The first child element whatever its name, then only "color" siblings.
  pugi::xml_node variable = document.document_element().find_child(
      [](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
  for (; variable; variable = variable.next_sibling("color")) {
    const std::string name = variable.attribute("name").as_string();
    const std::string value = variable.attribute("value").as_string();
    const std::vector<std::string> parts = SplitString(value, ',');
    float components[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Four parts are required and further ones are ignored. The loop below stops at the first part
    // that is not a number.
    bool valid = parts.size() >= 4;
    for (std::size_t i = 0; valid && i < 4; ++i) valid = ParseComponent(parts[i], components[i]);
    if (!valid) {
      GUI_ERROR("Color variable %s in %s has the value \"%s\", not four numbers r, g, b, a; it is left out",
                name.c_str(), path.c_str(), value.c_str());
      continue;
    }
    // Each variable is kept in two forms. The scaled vector serves GetColorVariable, while the raw
    // text serves "$name" references, which ParseColourText reads again as whole bytes. A
    // component of 127.6 is therefore 127.6 / 255 in the first and 127 / 255 in the second. When a
    // name occurs twice, the later entry wins.
    m_colours[name] = glm::vec4(components[0], components[1], components[2], components[3]) * k_colourScale;
    m_colourTexts[name] = value;
  }
}

glm::vec4 GUILoader::GetColorVariable(const std::string& name) const {
  const auto found = m_colours.find(name);
  if (found != m_colours.end()) return found->second;
  GUI_ERROR("%s", ("Unknown color variable " + name + " requested.").c_str());
  // Callers can't tell an unknown name from a variable of four zeros except by the log line.
  return glm::vec4(0.0f);
}

void GUILoader::RegisterActorPrototype(const std::string& name, std::unique_ptr<VF::GUI::Actor> prototype) {
  Print(0, "Registered GUI actor %s class", name.c_str());
  // Registering a name again replaces its prototype. The pointer must not be null, because
  // CreateActor calls through it without a check.
  m_actors[name] = std::move(prototype);
}

void GUILoader::RegisterGUIActorClasses() {
  // "VRSelectorButtom" is the name screens use; "VRSelectorButton" is
  // deliberately not registered.
  RegisterActorClass<VF::GUI::SlidingButtonActor>("SlidingButton");
  RegisterActorClass<VF::GUI::HighlightGrowButtonActor>("HighlightGrowButton");
  RegisterActorClass<VF::GUI::HighlightGrowButtonActor>("VRSelectorButtom");
  RegisterActorClass<VF::GUI::NavBarButtonActor>("NavBarButton");
  RegisterActorClass<VF::GUI::TransparentBackgroundButtonActor>("TransparentBackgroundButton");
}

// Each call asks the registered prototype for a new actor, so elements do not share one. An empty
// or unknown name gives null without a log line.
std::unique_ptr<VF::GUI::Actor> GUILoader::CreateActor(const std::string& name) const {
  const auto found = m_actors.find(name);
  return found != m_actors.end() ? found->second->Create() : nullptr;
}

// Accepts "r,g,b,a" in bytes or "$name" for a colour variable: "255,128,0,255" gives about (1,
// 0.502, 0, 1). The number of parts is checked before the first write, so colour is unchanged
// whenever false is returned.
bool GUILoader::ParseColourText(const std::string& text, glm::vec4& colour) const {
  std::string value = text;
  if (!text.empty() && text[0] == '$') {
    const std::string name = text.substr(1);
    const auto found = m_colourTexts.find(name);
    if (found == m_colourTexts.end()) {
      GUI_ERROR("%s", ("Unknown color variable " + name + " found while parsing GUI XML.").c_str());
      return false;
    }
    // The variable's text is used as it is; a reference is looked up once, not recursively.
    value = found->second;
  }
  const std::vector<std::string> parts = SplitString(value, ',');
  if (parts.size() != 4) return false;
  for (int i = 0; i < 4; ++i) colour[i] = static_cast<float>(ByteOf(parts[static_cast<std::size_t>(i)])) / 255.0f;
  return true;
}

void GUILoader::ApplyProxySettings(const pugi::xml_node& proxyNode, const std::string& name,
                                   VF::RenderProxy& proxy) const {
  const std::string shaderName = proxyNode.attribute("shader").as_string();
  // One attribute names both stages: "panel" loads "panel.fs" and "panel.vs".
  VF::Shader* shader = ShaderManager::GetInstance().GetShader(shaderName + ".fs", shaderName + ".vs", "");
  const VF::MaterialPtr material = VF::MaterialLibrary::GetInstance().CreateMaterial(name, shader);
  const VF::MaterialInstancePtr instance = material->CreateInstance(name);
  proxy.SetMaterial(instance);
  if (instance) {
    // Units follow the order of the names that are set: "texture1" alone is
    // unit 0.
    for (const char* slot : {"texture0", "texture1", "texture2", "texture3"}) {
      const std::string texture = proxyNode.attribute(slot).as_string();
      if (!texture.empty()) instance->AddTexture(TextureManager::GetInstance().GetTexture(texture, false));
    }
  }
  // An absent radius or an absent or unreadable colour leaves the proxy's own value in place. The
  // texture coordinates below differ: absent ones are set to (0, 0) and (1, 1), and only malformed
  // ones are skipped.
  const pugi::xml_attribute radius = proxyNode.attribute("radius");
  if (radius) proxy.SetRadius(radius.as_float());
  glm::vec4 colour(0.0f);
  const pugi::xml_attribute colourText = proxyNode.attribute("color");
  if (colourText && ParseColourText(colourText.as_string(), colour)) proxy.SetColor(colour);
  glm::vec2 uv(0.0f);
  if (ParseUv(proxyNode.attribute("uv0").as_string("0,0"), uv)) proxy.SetUV0(uv);
  if (ParseUv(proxyNode.attribute("uvt").as_string("1,1"), uv)) proxy.SetUVT(uv);
}

// The given node counts as depth 0, just as "body" does in LoadDOC, so a subtree parsed through
// here has the full nesting allowance.
std::unique_ptr<Element> GUILoader::ParseElement(const pugi::xml_node& node) { return ParseNode(node, 0); }

// Builds one element and then its subtree. Proxy, layout, settings and actor are all read before
// the element exists, because create needs the settings and Init takes the actor. The proxy is
// bound before configure runs, and children are added last, to a finished parent.
std::unique_ptr<Element> GUILoader::ParseNode(const pugi::xml_node& node, int depth) {
  const std::string name = node.attribute("name").as_string();
  const pugi::xml_attribute classAttribute = node.attribute("class");
  const std::string className = classAttribute.as_string();
  const auto& classes = VF::GUI::GetElementClasses();
  const auto found = classes.find(className);
  const ElementClass* elementClass = found != classes.end() ? &found->second : nullptr;
  // An element without a "class" attribute is plain by intent and passes silently. Any name that
  // is not in the table is reported, an empty one included.
  if (elementClass == nullptr && classAttribute) {
    GUI_ERROR("GUI element \"%s\" in %s has the unknown class \"%s\"; it is built as a plain element without a quad",
              name.c_str(), m_loadingFile.c_str(), className.c_str());
  }

  VF::RenderProxy proxy;
  const pugi::xml_node proxyNode = node.child("proxy");
  // The unit quad is built for any element with a "proxy" node, but it reaches the element only if
  // its class binds the proxy. For an unknown class it is dropped when this function returns.
  if (proxyNode) {
    auto quad = std::make_shared<VF::QuadDrawable>();
    quad->Build(glm::vec2(0.0f, 0.0f), glm::vec2(1.0f, 1.0f));
    proxy.SetMesh(std::move(quad));
    if (elementClass != nullptr && elementClass->createsMaterial) ApplyProxySettings(proxyNode, name, proxy);
  }

  const std::vector<LayoutValue> layout = ReadLayout(node.child("position"));
  const ElementSettings settings = ReadSettings(node, className == "Label", layout);
  std::unique_ptr<VF::GUI::Actor> actor;
  // An element of unknown class still honours its "actor" attribute, although it gets no quad.
  if (elementClass == nullptr || elementClass->takesActor) actor = CreateActor(node.attribute("actor").as_string());

  std::unique_ptr<Element> element =
      elementClass != nullptr ? elementClass->create(settings) : std::make_unique<Element>();
  element->Init(name, std::move(actor));
  if (elementClass != nullptr) {
    // Without a "proxy" node this binds the default-constructed proxy, which has been given
    // neither mesh nor material here.
    if (elementClass->bindsProxy) element->BindProxyUniforms(proxy);
    if (elementClass->configure) elementClass->configure(*element, settings);
  }
  // Added in document order, after configure, so class-specific code runs before the element has
  // its layout values from the file.
  for (const LayoutValue& value : layout) element->AddLayoutValue(value.side, value.unit, value.value);
  const pugi::xml_node firstChild = node.child("element");
  // The root is at depth 0, so elements at depth 256 are still built and only their children are
  // dropped. Testing before the loop logs this once for each such parent, not once for each child,
  // and the rest of the screen still loads.
  if (firstChild && depth >= k_maxDepth) {
    GUI_ERROR("GUI elements in %s nest deeper than %d levels; the children of \"%s\" are left out",
              m_loadingFile.c_str(), k_maxDepth, name.c_str());
    return element;
  }
  for (const pugi::xml_node& child : node.children("element")) element->AddChild(ParseNode(child, depth + 1));
  return element;
}

std::unique_ptr<Element> GUILoader::LoadDOC(const std::string& fileName) {
  Print(0, "GUILoader::LoadDOC Reading GUI xml file: %s", fileName.c_str());
  Print(0, "Reading SchemeFile: %s", fileName.c_str());
  const std::string path = m_guiDirectory + fileName;
  const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::Resources);
  // Unlike the colour file, a missing screen is an error, and the caller has to handle the null
  // result.
  if (!file.Valid()) {
    GUI_ERROR("Missing file: %s", fileName.c_str());
    return nullptr;
  }

  const std::string text = file.ReadAll();
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  // A file cut short or otherwise broken would otherwise give whatever part
  // of the screen the parser reached.
  if (!parsed) {
    GUI_ERROR("GUI file %s does not parse: %s at byte %td", path.c_str(), parsed.description(), parsed.offset);
    return nullptr;
  }

  // The root element may have any name; only its first "body" child is used.
  const pugi::xml_node body = document.document_element().child("body");
  if (!body) {
    GUI_ERROR("No root node in document! (%s has no \"body\" element)", path.c_str());
    return nullptr;
  }

  // Held only while the tree is being built, so that messages from ParseNode can name the file.
  // The placeholder set afterwards is what errors show when ParseElement is called outside a load.
  m_loadingFile = path;
  std::unique_ptr<Element> root = ParseNode(body, 0);
  m_loadingFile = "(no file)";
  // After any edge values of "body", so that these win: the root fills the
  // canvas.
  for (const LayoutSide side : {LayoutSide::Top, LayoutSide::Left, LayoutSide::Right, LayoutSide::Bottom}) {
    root->AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
  }
  return root;
}
