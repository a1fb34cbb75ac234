// The render scheme file: an XML list of renders (shader files, options,
// option rules, sliders) plus options shared by every render, read once at
// start-up into the process-wide render list.
#include <cstdlib>
#include <cstring>
#include <string>

#include <pugixml.hpp>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// GetGlobalOptions hands out this same vector, and the next successful OpenSchemeFile replaces its
// contents.
std::vector<RenderSchemes::Render::Option>& GlobalOptionsStore() {
  static std::vector<RenderSchemes::Render::Option> options;
  return options;
}

void Trailer(const char* file, int line) { PrintFunc("File:%s\nline:%d\n", file, line); }

// A missing attribute or text that is no number gives 0, so a float slider is never refused for a
// bad value, unlike a vector one.
float ReadFloat(const pugi::xml_node& node, const char* attribute) {
  return static_cast<float>(std::atof(node.attribute(attribute).as_string()));
}

// Up to `count` numbers separated by white space or commas; false when the
// text holds fewer.
bool ReadNumbers(const char* text, int count, float* numbers) {
  int read = 0;
  const char* cursor = text;
  // The end of the text is tested before strchr, which also finds the terminating zero of its
  // separator list and would let the cursor run past the end. With a count of 3, "0.5, 1 2" gives
  // 0.5, 1 and 2; numbers after the last one wanted are ignored.
  while (read < count) {
    while (*cursor != '\0' && (std::strchr(" \t\r\n,", *cursor) != nullptr)) ++cursor;
    if (*cursor == '\0') break;
    char* end = nullptr;
    const float value = std::strtof(cursor, &end);
    // strtof leaves `end` at the cursor when no number starts there. Without this stop, "1,x"
    // would be filled up with zeros and pass as complete.
    if (end == cursor) break;
    numbers[read++] = value;
    cursor = end;
  }
  return read == count;
}

template <typename T>
bool ReadValue(const pugi::xml_node& node, const char* attribute, T& value) {
  // The branch is chosen at compile time because float has no length(). A vector is gathered in
  // `numbers`, which has room for the longest one, vec4, and reaches `value` only when complete.
  if constexpr (std::is_same_v<T, float>) {
    value = ReadFloat(node, attribute);
    return true;
  } else {
    float numbers[4] = {};
    if (!ReadNumbers(node.attribute(attribute).as_string(), T::length(), numbers)) return false;
    for (int i = 0; i < T::length(); ++i) value[i] = numbers[i];
    return true;
  }
}

// A vector slider whose range or default holds too few numbers is left out
// (with a warning): a guessed component would put the slider somewhere the
// file never said.
template <typename T>
void ReadSlider(const pugi::xml_node& node, const std::string& renderName,
                std::vector<RenderSchemes::Render::SliderUniform<T>>& sliders) {
  RenderSchemes::Render::SliderUniform<T> slider;
  slider.name = node.attribute("name").as_string();
  slider.uniform = node.attribute("uniform").as_string();
  slider.logScale = node.attribute("logScale").as_bool();
  slider.isDouble = node.attribute("double").as_bool();
  slider.unit = node.attribute("unit").as_bool();
  slider.multiChannel = node.attribute("multiChannel").as_bool();
  for (const char* attribute : {"min", "max", "default"}) {
    T& target = std::strcmp(attribute, "min") == 0 ? slider.min
                : std::strcmp(attribute, "max") == 0 ? slider.max
                                                     : slider.value;
    // Returning before push_back leaves the list as it was. The count in the message comes from
    // the size of T: a vec3 is 12 bytes over 4, hence 3 numbers.
    if (!ReadValue(node, attribute, target)) {
      Print(1, "Render %s: slider %s skipped, its %s needs %d numbers", renderName.c_str(), slider.name.c_str(),
            attribute, static_cast<int>(sizeof(T) / sizeof(float)));
      return;
    }
  }
  slider.active = false;
  sliders.push_back(slider);
}

// Sliders go straight into the render's lists in file order, while options and rules are gathered
// first and handed over together. A parameter of a type other than the four is passed over without
// a message. The global options reach the render later, through Reload.
RenderSchemes::Render ReadRender(const pugi::xml_node& node) {
  const std::string name = node.attribute("name").as_string();
  Print(0, "render: %s", name.c_str());
  RenderSchemes::Render render(name, node.attribute("fshader").as_string(), node.attribute("vshader").as_string(),
                               node.child("defaultDefines").attribute("list").as_string());

  for (const pugi::xml_node& parameter : node.children("parameter")) {
    const std::string type = parameter.attribute("type").as_string();
    if (type == "float") {
      ReadSlider(parameter, name, render.m_floatUniforms);
    } else if (type == "vec2") {
      ReadSlider(parameter, name, render.m_vec2Uniforms);
    } else if (type == "vec3") {
      ReadSlider(parameter, name, render.m_vec3Uniforms);
    } else if (type == "vec4") {
      ReadSlider(parameter, name, render.m_vec4Uniforms);
    }
  }

  std::vector<RenderSchemes::Render::Option> options;
  for (const pugi::xml_node& element : node.children("option")) {
    RenderSchemes::Render::Option option;
    option.name = element.attribute("name").as_string();
    option.text = element.attribute("text").as_string();
    option.icon = element.attribute("icon").as_string();
    option.defines = element.attribute("defines").as_string();
    option.hideif = element.attribute("hideif").as_string();
    option.addDivider = element.attribute("addDivider").as_string();
    options.push_back(option);
  }

  std::map<std::string, RenderSchemes::Render::Rule> rules;
  for (const pugi::xml_node& element : node.children("option_rule")) {
    RenderSchemes::Render::Rule rule;
    rule.condition = element.attribute("condition").as_string();
    for (const pugi::xml_node& active : element.children("active")) {
      rule.activated.push_back(active.attribute("name").as_string());
    }
    for (const pugi::xml_node& inactive : element.children("inactive")) {
      rule.deactivated.push_back(inactive.attribute("name").as_string());
    }
    // Rules are keyed by condition, so a second rule with the same condition replaces the first;
    // their lists are not merged.
    rules[rule.condition] = rule;
  }
  render.SetOptionsAndRules(options, rules);
  return render;
}

}  // namespace

const std::vector<RenderSchemes::Render::Option>& RenderSchemes::GetGlobalOptions() { return GlobalOptionsStore(); }

// Nothing shared is written until the document has passed every check. Renders are appended, so a
// second file adds to the first one's, while the global options are replaced and Reload then runs
// over the whole list with the new ones. A RenderSchemes copies the tables when constructed, so
// one made before this call does not see what it adds.
bool RenderSchemes::OpenSchemeFile(const char* path) {
  Print(0, "Reading SchemeFile: %s", path);
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::Resources);
  if (!file.Valid()) {
    Print(2, "Missing file: %s", path);
    Trailer(__FILE__, __LINE__);
    return false;
  }
  const std::size_t size = file.GetSize();
  std::string text(size, '\0');
  std::size_t bytesRead = 0;
  // An empty file skips the read and is refused below for having no root element. A short read
  // counts as a failure, since the rest of `text` would be zero bytes.
  if (size > 0 && (!file.Read(text.data(), size, &bytesRead) || bytesRead != size)) {
    Print(2, "Missing file: %s", path);
    Trailer(__FILE__, __LINE__);
    return false;
  }

  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
  if (result.status == pugi::status_no_document_element || !document.first_child()) {
    Print(2, "No root node in document!");
    Trailer(__FILE__, __LINE__);
    return false;
  }
  // A document cut or damaged part-way would silently lose the renders after
  // the fault: refuse it whole, with the parser's reason and position.
  if (!result) {
    Print(2, "Scheme file %s is malformed: %s at offset %lld", path, result.description(),
          static_cast<long long>(result.offset));
    Trailer(__FILE__, __LINE__);
    return false;
  }

  // pugixml's default parsing drops comments and the XML declaration, so the first child is the
  // root element; its name is not checked.
  const pugi::xml_node root = document.first_child();
  std::vector<Render::Option> globals;
  for (const pugi::xml_node& element : root.children("global_option")) {
    Render::Option option;
    option.name = element.attribute("name").as_string();
    option.defines = element.attribute("defines").as_string();
    globals.push_back(option);
  }
  GlobalOptionsStore() = globals;

  Print(0, "loading: renderArray");
  std::vector<Render>& renders = GetSchemeRenders();
  for (const pugi::xml_node& element : root.children("render")) renders.push_back(ReadRender(element));

  for (Render& render : renders) render.Reload(globals);

  // Creates and reads back textures, so the OpenGL context must be current by this point.
  FillPaletteTables();
  return true;
}
