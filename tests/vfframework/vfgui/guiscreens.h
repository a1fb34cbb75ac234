#pragma once
// The generated test screens (scripts/make_screens.py) turned into element
// trees, and the independent layout model (scripts/layout_model.py) run on
// the same files.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/testfiles.h"
#include "vfframework/vfgui/vfguielement.h"

namespace GuiScreens {

inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    ADD_FAILURE() << "not JSON: " << errors << "\n" << text.substr(0, 400);
  }
  return value;
}

inline std::string Script(const std::string& name) { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name; }

// Runs one of the scripts with one argument; its stdout, after checking
// that it succeeded.
inline std::string RunScript(const std::string& name, const std::string& argument) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(Script(name)) + " " +
                                                 TestSupport::ShellQuote(argument),
                                             &output);
  EXPECT_EQ(status, 0) << name << " " << argument << ":\n" << output;
  return output;
}

// Generates every screen into `folder`; returns the files in name order.
inline std::vector<std::filesystem::path> MakeScreens(const std::filesystem::path& folder) {
  RunScript("make_screens.py", folder.string());
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What the model says about the screen in `file`.
inline Json::Value RunModel(const std::filesystem::path& file) {
  return ParseJson(RunScript("layout_model.py", file.string()));
}

inline VF::GUI::LayoutInfo InfoOf(const Json::Value& screen) {
  VF::GUI::LayoutInfo info;
  info.halfHeight = screen["halfHeight"].asFloat();
  info.aspect = screen["aspect"].asFloat();
  info.widthPixels = screen["widthPixels"].asInt();
  info.heightPixels = screen["heightPixels"].asInt();
  info.pointsPerPixelX = screen["pointsPerPixelX"].asFloat();
  info.pointsPerPixelY = screen["pointsPerPixelY"].asFloat();
  return info;
}

// Builds the tree as the loader does: each layout attribute through
// ParseLayoutKey, in document order.
inline std::unique_ptr<VF::GUI::Element> BuildTree(const Json::Value& node) {
  auto element = std::make_unique<VF::GUI::Element>();
  element->Init(node["name"].asString(), nullptr);
  for (const Json::Value& entry : node["layout"]) {
    const VF::GUI::LayoutValue value =
        VF::GUI::Element::ParseLayoutKey(entry[0].asString().c_str(), entry[1].asFloat());
    element->AddLayoutValue(value.side, value.unit, value.value);
  }
  for (const Json::Value& child : node["children"]) element->AddChild(BuildTree(child));
  return element;
}

// The tree in the model's order: an element, then its children in order.
inline void PreOrder(VF::GUI::Element* element, std::vector<VF::GUI::Element*>* out) {
  out->push_back(element);
  for (const auto& child : element->m_children) PreOrder(child.get(), out);
}

inline std::vector<VF::GUI::Element*> PreOrder(VF::GUI::Element* root) {
  std::vector<VF::GUI::Element*> out;
  PreOrder(root, &out);
  return out;
}

}  // namespace GuiScreens
