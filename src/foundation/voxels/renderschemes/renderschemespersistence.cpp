// Render settings kept outside the object: the render-scheme JSON document
// (picture cards, the host, peers) and the keys of a shader preset in the
// project's metadata database.
//
// Both loaders restore from whatever render is current: the chosen render is
// activated plainly, never through the carry-over of ActivateRender, which
// would copy the previous render's sliders and options over the ones just
// restored. Damaged stored values are skipped with a warning so that one bad
// key does not cost the rest of the preset.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/reader.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/classicjson.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/project.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\renderschemes\\renderschemespersistence";
const char* const k_roiOption = "ROI";
const char* const k_cutPlaneOption = "CUT_PLANE";
const char* const k_enabledOptionsField = "enabledOptions";

// The do/while wrapper turns the two calls into one statement, so the macro works with a trailing
// semicolon inside an unbraced if/else. __LINE__ expands to the line of the call that logs.
#define PERSISTENCE_LOG(level, ...)                          \
  do {                                                       \
    Print(level, __VA_ARGS__);                               \
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__); \
  } while (0)

using Render = RenderSchemes::Render;
using OptionMap = std::map<std::string, Render::Option>;

// Preset 2 gives keys such as "activeRenderer2"; 0 and negative numbers give the plain
// "activeRenderer". Saving and loading must both build their keys through this function or they
// miss each other.
std::string PresetSuffix(int preset) { return preset >= 1 ? std::to_string(preset) : std::string(); }

// "<experiment>::<name>". The accessor cuts longer keys to fit its buffer,
// which could make two settings share a key, so such keys are refused.
bool FullKey(const ProjectIO::DBAccessor& db, const std::string& name, std::string& key) {
  // The key is filled before its length is tested, so after a refusal it holds the overlong text;
  // callers must test the result before using it. A key of exactly the maximum length passes.
  key = db.GetExperimentName() + "::" + name;
  if (key.size() <= ProjectIO::DBAccessor::k_maxComposedKeyLength) return true;
  PERSISTENCE_LOG(1, "Render setting key longer than %zu characters skipped: %.64s...",
                  ProjectIO::DBAccessor::k_maxComposedKeyLength, key.c_str());
  return false;
}

// Applied on both sides of the store: SaveShaderSettings leaves these names out of the text it
// writes, and LoadEnabledOptions drops them from the text it reads.
bool IsGlobalStoredOption(const std::string& name) { return name == k_roiOption || name == k_cutPlaneOption; }

// Reduces a variant to its option names, so that two variants compare equal regardless of what
// their Option values hold.
std::set<std::string> NamesOf(const OptionMap& options) {
  std::set<std::string> names;
  for (const auto& entry : options) names.insert(entry.first);
  return names;
}

// The last variant, in list order, whose option set is exactly `names`.
int LastVariantWith(const Render& render, const std::set<std::string>& names) {
  // The loop runs on after a match. With variants {A}, {A,B}, {A} and names {A} the result is 2;
  // -1 means that no variant has exactly this set.
  int found = -1;
  for (std::size_t i = 0; i < render.m_variants.size(); ++i) {
    if (NamesOf(render.m_variants[i].options) == names) found = static_cast<int>(i);
  }
  return found;
}

// Every single space separates, so "AO ROI " gives "AO", "ROI" and an empty piece, and an empty
// text gives one empty piece. Callers have to deal with empty pieces themselves.
std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    // For the last piece `space` is npos; the resulting huge count is cut by substr to the end of
    // the text.
    pieces.push_back(text.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return pieces;
}

template <typename T>
constexpr int ComponentCount() {
  // The branch must be resolved at compile time: float has no length(), so an ordinary if would
  // not compile for it.
  if constexpr (std::is_same_v<T, float>) {
    return 1;
  } else {
    return T::length();
  }
}

// `numbers` must hold at least as many values as T has components; LoadSlider ensures this by
// choosing the slider list from the count. The numbers go straight into `value`, which for a
// log-scale slider is the logarithm, whereas SetValue expects the value as the shader sees it.
template <typename T>
void SetByUniform(std::vector<Render::SliderUniform<T>>& sliders, const std::string& uniform,
                  const std::vector<float>& numbers) {
  for (auto& slider : sliders) {
    if (slider.uniform != uniform) continue;
    if constexpr (std::is_same_v<T, float>) {
      slider.value = numbers[0];
    } else {
      for (int i = 0; i < ComponentCount<T>(); ++i) slider.value[i] = numbers[i];
    }
  }
}

// A stored slider text: one to four numbers separated by single spaces.
void LoadSlider(Render& render, const std::string& uniform, const std::string& text) {
  const std::vector<std::string> pieces = SplitAtSpaces(text);
  if (pieces.empty() || pieces.size() > 4) return;
  std::vector<float> numbers;
  for (const std::string& piece : pieces) {
    try {
      // stof throws on an empty piece and on a number out of range, so a doubled space ("0.5  1")
      // makes the whole text be skipped.
      numbers.push_back(std::stof(piece));
    } catch (const std::exception& error) {
      PERSISTENCE_LOG(1, "Stored value '%s' of slider %s in render %s skipped: %s", text.c_str(), uniform.c_str(),
                      render.GetName().c_str(), error.what());
      // Returning before anything is written keeps a vector slider whole: it takes all the stored
      // components or keeps its present value.
      return;
    }
  }
  // The number count alone picks the slider type: "0.25000 1.00000" reaches only the vec2 sliders,
  // and a float slider with the same uniform stays as it was.
  switch (numbers.size()) {
    case 1:
      SetByUniform(render.m_floatUniforms, uniform, numbers);
      break;
    case 2:
      SetByUniform(render.m_vec2Uniforms, uniform, numbers);
      break;
    case 3:
      SetByUniform(render.m_vec3Uniforms, uniform, numbers);
      break;
    default:
      SetByUniform(render.m_vec4Uniforms, uniform, numbers);
      break;
  }
}

// The stored text names the render's options without "ROI" and
// "CUT_PLANE"; those keep their present state. The variant is chosen by its
// whole option set, as the JSON path does: switching the options on one at
// a time without rules cannot reach a variant whose smaller subsets the
// rules dropped.
void LoadEnabledOptions(Render& render, const std::string& text) {
  // The present state of the options that are carried over is read from the active variant, so
  // without a valid one there is nothing to start from.
  if (render.m_activeVariant < 0 || render.m_activeVariant >= static_cast<int>(render.m_variants.size())) return;
  std::set<std::string> wanted;
  for (const std::string& piece : SplitAtSpaces(text)) {
    if (!piece.empty() && !IsGlobalStoredOption(piece)) wanted.insert(piece);
  }
  std::set<std::string> own;
  for (const Render::Option& option : render.GetOptions()) own.insert(option.name);
  // The target is the stored names plus those active names that GetOptions does not list. With own
  // {AO, SHADOWS}, active variant {ROI, SHADOWS} and the stored text "AO ", wanted is {AO}, ROI is
  // carried over, SHADOWS is dropped, and the variant sought is {AO, ROI}.
  std::set<std::string> target = wanted;
  for (const std::string& name : NamesOf(render.m_variants[render.m_activeVariant].options)) {
    if (own.count(name) == 0) target.insert(name);
  }
  const int found = LastVariantWith(render, target);
  if (found >= 0) {
    render.m_activeVariant = found;
    return;
  }
  // No variant holds exactly that set (an option this scheme file lacks, or
  // a set the rules drop): do what can be done option by option.
  PERSISTENCE_LOG(1, "Render %s has no variant with the stored options '%s'; enabling them one by one",
                  render.GetName().c_str(), text.c_str());
  // The loop walks a copy, so it does not depend on what EnableOption changes in the render
  // meanwhile. Everything is switched off first; otherwise options that were on before but are not
  // in the stored text would remain.
  for (const Render::Option& option : std::vector<Render::Option>(render.GetOptions())) {
    render.EnableOption(option.name, false, false);
  }
  for (const std::string& name : wanted) render.EnableOption(name, true, false);
}

// `present` is returned when the key is refused or the stored value cannot be read, so one damaged
// list of points leaves the other one usable.
template <typename Points>
Points ReadPoints(const ProjectIO::DBAccessor& db, const std::string& name, const Points& present) {
  std::string key;
  if (!FullKey(db, name, key)) return present;
  try {
    return db.GetValue<Points>(key, Points());
  } catch (const std::exception& error) {
    PERSISTENCE_LOG(1, "Stored points '%s' skipped, the present ones stay: %s", name.c_str(), error.what());
    return present;
  }
}

bool ReadString(const ProjectIO::DBAccessor& db, const std::string& name, std::string& value) {
  std::string key;
  // Emptied first, so that a caller ignoring the result, as LoadShaderSettings does for the active
  // render, sees an empty text and not an old one.
  value.clear();
  if (!FullKey(db, name, key)) return false;
  try {
    value = db.GetValue<std::string>(key, std::string());
    return true;
  } catch (const std::exception& error) {
    PERSISTENCE_LOG(1, "Stored text '%s' skipped: %s", name.c_str(), error.what());
    return false;
  }
}

// A key that FullKey refuses means that this one setting is not written; the warning comes from
// FullKey and saving goes on.
void WriteString(ProjectIO::DBAccessor& db, const std::string& name, const std::string& value) {
  std::string key;
  if (FullKey(db, name, key)) db.PutValue<std::string>(key, value);
}

bool IsDecimalIndex(const std::string& text) {
  // Nine digits are the limit because the text goes to std::stoi: 999999999 fits a 32-bit int,
  // while ten digits may not and would throw.
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    // isdigit is undefined for negative values, which plain char can hold for non-ASCII bytes,
    // hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

Json::Value RenderSchemes::Serialize() const {
  // Starts as null and becomes an object with the first render. With no renders "Renders" is null,
  // which Deserialize accepts without a warning.
  Json::Value renders;
  for (const Render& render : m_renders) {
    Json::Value options(Json::arrayValue);
    if (render.m_activeVariant >= 0 && render.m_activeVariant < static_cast<int>(render.m_variants.size())) {
      // Unlike the store's text, this list includes "ROI" and "CUT_PLANE", because Deserialize
      // compares it with a variant's complete option set.
      for (const auto& entry : render.m_variants[render.m_activeVariant].options) options.append(entry.first);
    }
    Json::Value object(Json::objectValue);
    object["EnabledOptions"] = options;
    object["Sliders"] = render.Serialize();
    renders[render.GetName()] = object;
  }
  Json::Value document(Json::objectValue);
  const bool hasCurrent = m_currentRender >= 0 && m_currentRender < GetRenderCount();
  document["ActiveRenderer"] = hasCurrent ? m_renders[m_currentRender].GetName() : std::string();
  document["Renders"] = renders;
  document["Palette"] = m_currentPaletteID;
  return document;
}

// Takes either the document itself or its JSON text. The palette is restored first, then each
// named render's sliders and variant, and the active render last, once its settings are in place.
void RenderSchemes::Deserialize(Json::Value document) {
  if (document.isString()) {
    const std::string text = document.asString();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value parsed;
    std::string errors;
    if (!ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &parsed, &errors)) {
      PERSISTENCE_LOG(1, "Render settings not restored: the document does not parse: %s", errors.c_str());
      return;
    }
    document = parsed;
  }
  // Json::Value::get may only be called on an object or null. A null document passes: each field
  // below then falls back to null, palette and sliders stay, and the first render is activated.
  if (!document.isNull() && !document.isObject()) {
    PERSISTENCE_LOG(1, "Render settings not restored: the document is not a JSON object");
    return;
  }
  const Json::Value activeRenderer = document.get("ActiveRenderer", Json::Value());
  const Json::Value renders = document.get("Renders", Json::Value());
  const Json::Value palette = document.get("Palette", Json::Value());

  if (!palette.isNull()) {
    if (palette.isString() || palette.isIntegral()) {
      // A number takes the same path as a text: 3 becomes "3" and, unless a palette has that very
      // ID, is looked up as old-palette index 3.
      SelectStoredPalette(palette.isString() ? palette.asString() : std::to_string(palette.asLargestInt()));
    } else {
      PERSISTENCE_LOG(1, "\"Palette\" is neither a text nor a number; the current palette stays");
    }
  }

  if (renders.isObject()) {
    for (const std::string& name : renders.getMemberNames()) {
      const Json::Value& entry = renders[name];
      if (!entry.isObject()) {
        PERSISTENCE_LOG(1, "Settings of render %s skipped: not a JSON object", name.c_str());
        continue;
      }
      // Stays empty when "EnabledOptions" is missing or not an array; the render then moves to its
      // last variant without options, if it has one.
      std::set<std::string> options;
      const Json::Value& list = entry.get("EnabledOptions", Json::Value(Json::arrayValue));
      if (list.isArray()) {
        for (const Json::Value& option : list) {
          if (option.isString()) options.insert(option.asString());
        }
      }
      for (Render& render : m_renders) {
        if (render.GetName() != name) continue;
        render.Deserialize(entry.get("Sliders", Json::Value()));
        const int found = LastVariantWith(render, options);
        // With no exact match the present variant stays, though the sliders have already been
        // restored.
        if (found >= 0) render.m_activeVariant = found;
      }
    }
  } else if (!renders.isNull()) {
    PERSISTENCE_LOG(1, "\"Renders\" is not a JSON object; render settings stay");
  }

  // An absent, non-text or unknown name leaves 0, so the first render is activated. Among renders
  // of equal name the first one wins.
  int index = 0;
  if (activeRenderer.isString()) {
    const std::string name = activeRenderer.asString();
    for (int i = 0; i < GetRenderCount(); ++i) {
      if (m_renders[i].GetName() == name) {
        index = i;
        break;
      }
    }
  }
  ActivateRender(index, true);
}

// A palette text of a document or the store. Documents of older versions
// name an old-palette index; a name a host gave with AddPalette or an ID
// of a colour map found on this machine is taken as it is. The drawing
// pass binds the texture of the current ID, so an ID without one here is
// never made current.
void RenderSchemes::SelectStoredPalette(const std::string& text) {
  if (text.empty()) {
    m_currentPaletteID.clear();
    return;
  }
  if (text == k_transferFunctionPaletteID) {
    m_currentPaletteID = text;
    m_transferFunction.Apply();
    ReadBackPaletteRaster();
    return;
  }
  // Known IDs are tried before indices, so a palette whose ID is "3" wins over old-palette entry
  // 3.
  if (HasPalette(text)) {
    m_currentPaletteID = text;
    ReadBackPaletteRaster();
    return;
  }
  if (IsDecimalIndex(text)) {
    SelectOldPalette(std::stoi(text));
    return;
  }
  PERSISTENCE_LOG(1, "Palette '%s' is not available here; the current palette stays", text.c_str());
}

// Resolves in two steps, index to ID and ID to texture. Both must succeed before the current
// palette changes, so a failure leaves it untouched.
void RenderSchemes::SelectOldPalette(int index) {
  const auto found = m_oldPalettes.find(index);
  if (found == m_oldPalettes.end() || !HasPalette(found->second)) {
    PERSISTENCE_LOG(1, "Old palette %d is not available here; the current palette stays", index);
    return;
  }
  // The ID must be set before the read-back, which looks up the texture by the current ID.
  m_currentPaletteID = found->second;
  ReadBackPaletteRaster();
}

void RenderSchemes::SaveShaderSettings(ProjectIO::Project& project, int preset) {
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::string p = PresetSuffix(preset);

  if (m_currentRender >= 0 && m_currentRender < GetRenderCount()) {
    WriteString(db, "activeRenderer" + p, m_renders[m_currentRender].GetName());
  }
  WriteString(db, "paletteHash" + p, m_currentPaletteID);
  std::string key;
  if (FullKey(db, "transferFunctionColors" + p, key)) db.PutValue(key, m_transferFunction.GetColors());
  if (FullKey(db, "transferFunctionOpacity" + p, key)) db.PutValue(key, m_transferFunction.GetOpacities());

  for (const Render& render : m_renders) {
    // For preset 2 and a render named Solid the keys look like "renders2::Solid::enabledOptions"
    // and "renders2::Solid::<uniform>". LoadShaderSettings rebuilds the same prefix to find them.
    const std::string prefix = "renders" + p + "::" + render.GetName() + "::";
    std::string options;
    if (render.m_activeVariant >= 0 && render.m_activeVariant < static_cast<int>(render.m_variants.size())) {
      for (const auto& entry : render.m_variants[render.m_activeVariant].options) {
        // Each name is followed by a space, the last one too; LoadEnabledOptions ignores the empty
        // piece this produces.
        if (!IsGlobalStoredOption(entry.first)) options += entry.first + " ";
      }
    }
    WriteString(db, prefix + k_enabledOptionsField, options);
    for (const auto& [uniform, text] : render.ToMap()) WriteString(db, prefix + uniform, text);
  }
}

// Restores the palette, the transfer function and each render's settings, then activates the
// stored render. The result is true only if the render that ends up current had a readable options
// entry in this preset.
bool RenderSchemes::LoadShaderSettings(ProjectIO::Project& project, int preset) {
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  const std::string p = PresetSuffix(preset);
  std::string key;

  // Older projects kept an index into the old-palette table, four raw bytes.
  std::int32_t legacy = -3;
  std::string bytes;
  if (FullKey(db, "palette" + p, key) && db.GetRaw(key, bytes)) {
    // Longer values are accepted and their first four bytes used. The copy goes through memcpy
    // because a string's bytes need not be aligned for an int32.
    if (bytes.size() >= sizeof legacy) {
      std::memcpy(&legacy, bytes.data(), sizeof legacy);
    } else {
      PERSISTENCE_LOG(1, "Stored palette index of %zu bytes skipped", bytes.size());
    }
  }
  // The initial -3 matches neither branch, so without a stored index the palette stays.
  if (legacy >= 0) {
    SelectOldPalette(legacy);
  } else if (legacy == -2) {
    m_currentPaletteID = k_transferFunctionPaletteID;
  }

  std::string paletteID;
  // Read after the old index so that a stored ID wins when a project has both. If the ID is
  // unknown here, the palette chosen by the index remains.
  if (ReadString(db, "paletteHash" + p, paletteID) && !paletteID.empty()) {
    if (paletteID == k_transferFunctionPaletteID) {
      m_currentPaletteID = paletteID;
    } else if (HasPalette(paletteID)) {
      m_currentPaletteID = paletteID;
      ReadBackPaletteRaster();
    } else {
      PERSISTENCE_LOG(1, "Palette '%s' is not available here; the current palette stays", paletteID.c_str());
    }
  }

  const TransferFunction::ColorPoints colors =
      ReadPoints(db, "transferFunctionColors" + p, m_transferFunction.GetColors());
  const TransferFunction::OpacityPoints opacities =
      ReadPoints(db, "transferFunctionOpacity" + p, m_transferFunction.GetOpacities());
  m_transferFunction.SetPoints(colors, opacities);

  std::set<std::string> withOptions;
  for (Render& render : m_renders) {
    // The prefix ends in "::" so that the settings of a render named Solid are not mixed with
    // those of one named Solid2.
    if (!FullKey(db, "renders" + p + "::" + render.GetName() + "::", key)) continue;
    for (ProjectIO::DBIterator it(db, key); it.IsValid(); it.Next()) {
      if (it.IsValueEmpty()) continue;
      const std::string entryKey = it.GetKey();
      std::string text;
      try {
        VFSerialisation::Read(it.GetValueStream(), text);
      } catch (const std::exception& error) {
        PERSISTENCE_LOG(1, "Stored render setting %s skipped: %s", entryKey.c_str(), error.what());
        continue;
      }
      // Takes what follows the last colon: "<experiment>::renders::Solid::gain" gives "gain". A
      // field name must therefore contain no colon itself.
      const std::string field = entryKey.substr(entryKey.rfind(':') + 1);
      if (field == k_enabledOptionsField) {
        LoadEnabledOptions(render, text);
        withOptions.insert(render.GetName());
      } else {
        LoadSlider(render, field, text);
      }
    }
  }

  std::string active;
  ReadString(db, "activeRenderer" + p, active);
  bool matched = false;
  // There is no early exit, so among renders of equal name the last is the one left active. If
  // none matches, the first render is activated below.
  for (int i = 0; i < GetRenderCount(); ++i) {
    if (m_renders[i].GetName() != active) continue;
    ActivateRender(i, true);
    matched = true;
  }
  if (!matched && GetRenderCount() > 0) ActivateRender(0, true);
  const Render* current = GetCurrentRender();
  return current != nullptr && withOptions.count(current->GetName()) != 0;
}
