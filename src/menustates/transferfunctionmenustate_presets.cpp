// Named transfer functions: the default presets among the resources, the
// user's presets file in the program-data folder (a copy of the defaults
// at first start, rewritten by "savePreset"), and the preset menu's pages.
//
// Preset files are outside input: the reader bounds the size and the
// nesting, a document whose root is not an object counts as no presets,
// and a point that cannot be read is skipped with a warning naming its
// preset. Preset names are only ever member names and button texts (bytes
// that are not UTF-8 are written as U+FFFD).
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <json/writer.h>

#include "configsettings/durablereplace.h"
#include "datalibraries/libraryjson.h"
#include "menustates/menuelements.h"
#include "menustates/transferfunctionmenustate.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

using VF::GUI::Element;

// A preset number: a JSON number or a string holding a decimal number, as
// std::stof reads it (leading white space, text after the number ignored).
// False for anything else, and for values beyond single precision or not
// finite.
bool ReadNumber(const Json::Value& value, float* out, std::string* reason) {
  if (!value.isString() && !(value.isNumeric() && !value.isBool())) {
    *reason = value.isNull() ? "a value is missing" : "a value is not a number";
    return false;
  }
  try {
    const float number = std::stof(value.asString());
    if (!std::isfinite(number)) {
      *reason = "a value is not a finite number";
      return false;
    }
    *out = std::clamp(number, 0.0f, 1.0f);
    return true;
  } catch (const std::out_of_range&) {
    *reason = "a value lies beyond single precision";
  } catch (const std::exception&) {
    *reason = "a value is not a decimal number";
  }
  return false;
}

// A file's bytes, through the file system (the defaults may be packed in the
// resource archive); false with the reason when it cannot be read or is
// larger than the bound.
bool ReadPresetsFile(const std::string& name, VF::Location::Type location, std::string* text, std::string* problem) {
  VF::FileHandle file;
  try {
    file = VF::FileSystem::OpenFile(name, VF::IFile::FILE_READ, location);
  } catch (const std::exception& error) {
    *problem = std::string("it cannot be opened: ") + error.what();
    return false;
  }
  if (!file.Valid()) {
    *problem = "it cannot be opened";
    return false;
  }
  if (file.GetSize() > TransferFunctionMenuState::k_maxPresetFileBytes) {
    *problem = "it holds " + std::to_string(file.GetSize()) + " bytes, more than the " +
               std::to_string(TransferFunctionMenuState::k_maxPresetFileBytes) + " a presets file may hold";
    return false;
  }
  *text = file.ReadAll();
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

Json::Value TransferFunctionMenuState::ParsePresets(const std::string& text, std::string* problem) {
  Json::Value document;
  std::string errors;
  if (!LibraryJson::Parse(text, document, errors, true)) {
    if (problem != nullptr) {
      // The first of the reader's errors is the one that matters.
      *problem = text.empty() ? "it is empty" : "it is not JSON (" + errors.substr(0, errors.find("; ")) + ")";
    }
    return Json::Value();
  }
  if (!document.isObject()) {
    if (problem != nullptr) *problem = "its root is not an object of presets";
    return Json::Value();
  }
  return document;
}

void TransferFunctionMenuState::PresetPoints(const Json::Value& preset, const std::string& name,
                                             ::TransferFunction::ColorPoints* colors,
                                             ::TransferFunction::OpacityPoints* opacities,
                                             std::vector<std::string>* warnings) {
  colors->clear();
  opacities->clear();
  if (!preset.isObject()) return;
  const auto warn = [&](const char* kind, Json::ArrayIndex i, const std::string& reason) {
    if (warnings != nullptr)
      warnings->push_back("Preset " + Quoted(name) + ": " + kind + " point " + std::to_string(i) +
                          " is skipped (" + reason + ")");
  };
  const Json::Value& colorList = preset["colors"];
  if (colorList.isArray()) {
    for (Json::ArrayIndex i = 0; i < colorList.size(); ++i) {
      const Json::Value& point = colorList[i];
      std::string reason = "it is not an object";
      if (!point.isObject()) {
        warn("colour", i, reason);
        continue;
      }
      const Json::Value& rgb = point["color"];
      if (!rgb.isArray() || rgb.size() < 3) {
        warn("colour", i, "its \"color\" is not a list of three numbers");
        continue;
      }
      float position = 0.0f;
      glm::vec3 colour(0.0f);
      if (!ReadNumber(point["step"], &position, &reason) || !ReadNumber(rgb[2], &colour.z, &reason) ||
          !ReadNumber(rgb[1], &colour.y, &reason) || !ReadNumber(rgb[0], &colour.x, &reason)) {
        warn("colour", i, reason);
        continue;
      }
      colors->emplace_back(position, colour);
    }
  } else if (!colorList.isNull()) {
    if (warnings != nullptr) warnings->push_back("Preset " + Quoted(name) + ": \"colors\" is not a list; no colours");
  }
  const Json::Value& opacityList = preset["opacity"];
  if (opacityList.isArray()) {
    for (Json::ArrayIndex i = 0; i < opacityList.size(); ++i) {
      const Json::Value& point = opacityList[i];
      std::string reason = "it is not an object";
      float position = 0.0f;
      float opacity = 0.0f;
      if (!point.isObject() || !ReadNumber(point["step"], &position, &reason) ||
          !ReadNumber(point["value"], &opacity, &reason)) {
        warn("opacity", i, reason);
        continue;
      }
      opacities->emplace_back(position, opacity);
    }
  } else if (!opacityList.isNull()) {
    if (warnings != nullptr)
      warnings->push_back("Preset " + Quoted(name) + ": \"opacity\" is not a list; no opacity points");
  }
}

std::string TransferFunctionMenuState::PresetsText(const Json::Value& presets) {
  // The builder's writer lays the document out as the styled stream writer
  // does (tab per level, members in name order, 17 significant digits), but
  // writes member names whole: the styled writer cuts a name at its first
  // NUL byte, which would save a preset under another's name.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream text;
  writer->write(presets, &text);
  text << "\n";
  return text.str();
}

void TransferFunctionMenuState::LoadUserPresets() {
  m_presets = Json::Value(Json::objectValue);
  try {
    if (!VF::FileSystem::IsFile(k_userPresetsFile, VF::Location::ProgramData))
      VF::FileSystem::Copy(k_defaultPresetsFile, VF::Location::Resources, k_userPresetsFile,
                           VF::Location::ProgramData);
  } catch (const std::exception& error) {
    Print(2, "%s could not be copied to the program-data folder: %s", k_defaultPresetsFile, error.what());
  }
  std::string text;
  std::string problem;
  if (!ReadPresetsFile(k_userPresetsFile, VF::Location::ProgramData, &text, &problem)) {
    Print(1, "The presets file %s gives no presets: %s",
          VF::FileSystem::GetAbsolutePath(k_userPresetsFile, VF::Location::ProgramData).string().c_str(),
          problem.c_str());
    return;
  }
  Json::Value document = ParsePresets(text, &problem);
  if (document.isNull()) {
    Print(1, "The presets file %s gives no presets: %s",
          VF::FileSystem::GetAbsolutePath(k_userPresetsFile, VF::Location::ProgramData).string().c_str(),
          problem.c_str());
    return;
  }
  m_presets = std::move(document);
}

void TransferFunctionMenuState::ApplyPreset(std::string name, bool fromDefaults) {
  if (m_transferFunction == nullptr) return;
  Json::Value document;
  if (fromDefaults) {
    std::string text;
    std::string problem;
    if (ReadPresetsFile(k_defaultPresetsFile, VF::Location::Resources, &text, &problem)) {
      document = ParsePresets(text, &problem);
    }
    if (document.isNull())
      Print(1, "The default presets file %s gives no presets: %s", k_defaultPresetsFile, problem.c_str());
  } else {
    document = m_presets;
  }
  const Json::Value preset = document.isObject() && document.isMember(name) ? document[name] : Json::Value();
  ::TransferFunction::ColorPoints colors;
  ::TransferFunction::OpacityPoints opacities;
  std::vector<std::string> warnings;
  PresetPoints(preset, name, &colors, &opacities, &warnings);
  for (const std::string& warning : warnings) Print(1, "%s", warning.c_str());
  m_transferFunction->SetPoints(colors, opacities);
}

bool TransferFunctionMenuState::SavePreset(std::string name) {
  if (m_transferFunction == nullptr) return false;
  Json::Value preset(Json::objectValue);
  Json::Value colors(Json::arrayValue);
  for (const auto& [position, colour] : m_transferFunction->GetColors()) {
    Json::Value point(Json::objectValue);
    point["step"] = static_cast<double>(position);
    Json::Value rgb(Json::arrayValue);
    for (int c = 0; c < 3; ++c) rgb.append(static_cast<double>(colour[c]));
    point["color"] = rgb;
    colors.append(point);
  }
  Json::Value opacity(Json::arrayValue);
  for (const auto& [position, value] : m_transferFunction->GetOpacities()) {
    Json::Value point(Json::objectValue);
    point["step"] = static_cast<double>(position);
    point["value"] = static_cast<double>(value);
    opacity.append(point);
  }
  preset["colors"] = colors;
  preset["opacity"] = opacity;
  if (!m_presets.isObject()) m_presets = Json::Value(Json::objectValue);
  const Json::Value before = m_presets;
  m_presets[name] = preset;
  const std::string path = VF::FileSystem::GetAbsolutePath(k_userPresetsFile, VF::Location::ProgramData).string();
  // Written beside the file, synced and renamed over it (the reason of a
  // failure is logged there, naming the file).
  if (!ConfigSettings::ReplaceFileDurably(path, path + ".writing", PresetsText(m_presets))) {
    // The list and the file change together or not at all.
    m_presets = before;
    Notice("The preset \"" + name + "\" was not saved into " + path + "; the presets file is unchanged");
    return false;
  }
  return true;
}

void TransferFunctionMenuState::ShowPresetPage(int page) {
  Element* window = Find("PresetWindow");
  if (window == nullptr) return;
  window->ForEachChild([this](Element* child) { Retire(child); });
  const std::vector<std::string> names = m_presets.isObject() ? m_presets.getMemberNames() : std::vector<std::string>();
  const std::size_t first = static_cast<std::size_t>(std::max(page, 0)) * k_presetsPerPage;
  const std::size_t end = std::min(names.size(), first + k_presetsPerPage);
  float top = 0.0f;
  for (std::size_t i = first; i < end; ++i) {
    AddPresetButton(names[i], top);
    top += k_presetButtonStep;
  }
  if (VF::EventManager* events = GetEventManager()) window->Subscribe(events, MenuStateMachine::k_stateScreenLayer);
}

void TransferFunctionMenuState::AddPresetButton(const std::string& name, float top) {
  Element* window = Find("PresetWindow");
  std::unique_ptr<Element> copy = m_presetButtonTemplate != nullptr ? m_presetButtonTemplate->Clone() : nullptr;
  std::unique_ptr<Element> button = copy != nullptr ? copy->FindAndRemoveChild("Button") : nullptr;
  if (window == nullptr || button == nullptr) {
    Print(2, "The preset menu cannot list the preset \"%s\": %s", name.c_str(),
          window == nullptr ? "its screen has no \"PresetWindow\"" : "PresetMenuButtonTemplate.xml has no \"Button\"");
    return;
  }
  button->AddLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Abs, top);
  button->SetName(name);
  if (auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(button.get())) {
    pointer->m_action = "applyPreset";
    pointer->m_argument = name;
  }
  MenuElements::SetLabelText(button->FindChild("ButtonLabel"), name);
  Element* placed = button.get();
  window->AddChild(std::move(button));
  if (VF::EventManager* events = GetEventManager()) placed->Subscribe(events, MenuStateMachine::k_stateScreenLayer);
}

void TransferFunctionMenuState::ShowPresetMenu(bool open) {
  if (Element* window = Find("PresetWindow")) window->ForEachChild([open](Element* child) { child->SetActive(open); });
  MenuElements::SetVisible(Find("TransferFunctionPresetMenu"), open);
  Element* panel = Find("TransferFunctionMenu");
  MenuElements::SetVisible(panel, !open);
  if (panel != nullptr) panel->ForEachChild([open](Element* child) { child->SetActive(!open); });
  SetAnchorButtonsActive(!open);
  if (!open) {
    if (Element* options = Find("PresetOptions")) {
      const bool shown = !m_currentPreset.empty();
      options->ForEachChild([shown](Element* child) { child->m_visible = shown; });
    }
  }
}

void TransferFunctionMenuState::SetPresetOptions(bool shown, bool active) {
  Element* options = Find("PresetOptions");
  if (options == nullptr) return;
  options->m_visible = shown;
  options->ForEachChild([active](Element* child) { child->SetActive(active); });
}
