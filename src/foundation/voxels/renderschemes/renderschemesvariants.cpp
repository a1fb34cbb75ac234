// A render's variants: building one program per admissible option subset,
// choosing the active one, and switching options through the rules.
#include <algorithm>
#include <map>
#include <memory>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

bool SameNames(const std::map<std::string, RenderSchemes::Render::Option>& a,
               const std::map<std::string, RenderSchemes::Render::Option>& b) {
  if (a.size() != b.size()) return false;
  return std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.first == y.first; });
}

bool IsSubsetOf(const std::map<std::string, RenderSchemes::Render::Option>& part,
                const std::map<std::string, RenderSchemes::Render::Option>& whole) {
  for (const auto& entry : part) {
    if (whole.count(entry.first) == 0) return false;
  }
  return true;
}

// A program stage among the resources' volume shaders.
VF::FileHandle VolumeShaderFile(const std::string& name) {
  return VF::FileSystem::OpenFile("shaders/DVR/" + name, VF::IFile::FILE_READ, VF::Location::Resources);
}

// The programs built from the volume shaders, by their vertex and fragment
// texts. Options that change no line of a render's program (and renders that
// share a body) give files of the same text: those share one program, so an
// option costs start-up time only when it changes the program. The entries
// do not own the programs: a program goes with the last variant holding it,
// and with it the context it was built in.
std::map<std::string, std::weak_ptr<VF::Shader>>& SharedPrograms() {
  static std::map<std::string, std::weak_ptr<VF::Shader>> programs;
  return programs;
}

// The program of these two stage files, built only when no living program
// has the same texts. Null when a file is missing: the caller builds that
// one on its own, which reports the missing stage.
std::shared_ptr<VF::Shader> SharedProgram(const std::string& name, const VF::FileHandle& vertex,
                                          const VF::FileHandle& fragment, bool keepUnlinked) {
  if (!vertex.Valid() || !fragment.Valid()) return nullptr;
  const std::string vertexText = vertex.ReadAll();
  const std::string fragmentText = fragment.ReadAll();
  // The length first: no pair of texts can make the same key.
  std::string key = std::to_string(vertexText.size()) + ":" + vertexText + fragmentText;
  auto& programs = SharedPrograms();
  const auto found = programs.find(key);
  if (found != programs.end()) {
    if (std::shared_ptr<VF::Shader> shader = found->second.lock()) return shader;
  }
  auto shader = std::make_shared<VF::Shader>();
  shader->Build("", name, vertexText.c_str(), fragmentText.c_str(), nullptr);
  if (!shader->IsLinked() && !keepUnlinked) return shader;
  // Entries of programs that are gone would otherwise pile up over reloads.
  std::erase_if(programs, [](const auto& entry) { return entry.second.expired(); });
  programs[std::move(key)] = shader;
  return shader;
}

}  // namespace

// The subsets are visited in the order of k = sum of 2^j over the options j
// they hold (the first option is the fastest-changing bit), because the last
// remaining option is branched on first, "without" before "with".
void RenderSchemes::Render::BuildVariants(std::vector<Option> chosen, std::vector<Option> remaining) {
  if (!remaining.empty()) {
    const Option last = remaining.back();
    remaining.pop_back();
    BuildVariants(chosen, remaining);
    chosen.push_back(last);
    BuildVariants(chosen, remaining);
    return;
  }

  Variant variant;
  std::string defines = m_defaultDefines;
  for (const Option& option : chosen) {
    variant.options[option.name] = option;
    defines += "-" + option.defines;
  }
  for (const Option& option : chosen) {
    const Rule& rule = m_rules[option.defines];
    for (const std::string& name : rule.activated) {
      if (variant.options.count(name) == 0) return;
    }
    for (const std::string& name : rule.deactivated) {
      if (variant.options.count(name) != 0) return;
    }
  }

  Print(0, "Variant %s", defines.c_str());
  // Linking every variant's program at start took most of a still picture's
  // start-up (about 110 ms for the volume render's 128 programs, 30 ms more
  // inflating their texts): each is built when first drawn with.
  variant.fragmentFile = m_fragmentShader + defines + ".fs";
  variant.plain = std::make_shared<PlainProgram>();
  variant.plain->fragmentFile = m_fragmentShader + defines + ".plain.fs";
  variant.blended = std::make_shared<PlainProgram>();
  variant.blended->fragmentFile = m_fragmentShader + defines + ".blended.fs";
  variant.plainBlended = std::make_shared<PlainProgram>();
  variant.plainBlended->fragmentFile = m_fragmentShader + defines + ".plain.blended.fs";
  variant.atlas = std::make_shared<PlainProgram>();
  variant.atlas->fragmentFile = m_fragmentShader + defines + ".atlas.fs";
  variant.atlas->vertexFile = "volumeBrick.vs";
  variant.plainAtlas = std::make_shared<PlainProgram>();
  variant.plainAtlas->fragmentFile = m_fragmentShader + defines + ".plain.atlas.fs";
  variant.plainAtlas->vertexFile = "volumeBrick.vs";
  variant.plainWalk = std::make_shared<PlainProgram>();
  variant.plainWalk->fragmentFile = m_fragmentShader + defines + ".plain.walk.fs";
  variant.plainWalk->vertexFile = "volumeBrick.vs";
  variant.plainWalkNearest = std::make_shared<PlainProgram>();
  variant.plainWalkNearest->fragmentFile = m_fragmentShader + defines + ".plain.walk.nearest.fs";
  variant.plainWalkNearest->vertexFile = "volumeBrick.vs";
  m_variants.push_back(std::move(variant));
}

VF::Shader* RenderSchemes::Render::BuildProgram(int index) {
  if (index < 0 || index >= static_cast<int>(m_variants.size())) return nullptr;
  Variant& variant = m_variants[static_cast<std::size_t>(index)];
  if (variant.shader == nullptr) {
    const VF::FileHandle vertex = VolumeShaderFile(m_vertexShader + ".vs");
    const VF::FileHandle fragment = VolumeShaderFile(variant.fragmentFile);
    variant.shader = SharedProgram(m_name, vertex, fragment, true);
    if (variant.shader == nullptr) {
      variant.shader = std::make_shared<VF::Shader>();
      variant.shader->LoadSource("", m_name, vertex, fragment, VF::FileHandle());
    }
  }
  return variant.shader.get();
}

VF::Shader* RenderSchemes::Render::BuildRoad(PlainProgram* road, const char* what, const char* fallback) {
  if (road == nullptr) return nullptr;
  if (!road->tried) {
    road->tried = true;
    const VF::FileHandle fragment = VolumeShaderFile(road->fragmentFile);
    if (fragment.Valid()) {
      const std::string name = m_name + " (" + what + ")";
      const VF::FileHandle vertex =
          VolumeShaderFile(road->vertexFile.empty() ? m_vertexShader + ".vs" : road->vertexFile);
      std::shared_ptr<VF::Shader> shader = SharedProgram(name, vertex, fragment, false);
      if (shader == nullptr) {
        shader = std::make_shared<VF::Shader>();
        shader->LoadSource("", name, vertex, fragment, VF::FileHandle());
      }
      // A program that did not link draws nothing: another road then draws
      // the bricks. The compiler's listing is on standard output.
      if (shader->IsLinked())
        road->shader = std::move(shader);
      else
        Print(1, "The %s program %s of render %s did not build; %s", what, road->fragmentFile.c_str(), m_name.c_str(),
              fallback);
    }
  }
  return road->shader.get();
}

VF::Shader* RenderSchemes::Render::GetPlainShader() {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return nullptr;
  return BuildRoad(m_variants[static_cast<std::size_t>(m_activeVariant)].plain.get(), "plain samples",
                   "the variant's own program draws every brick");
}

VF::Shader* RenderSchemes::Render::GetBlendedShader(bool plain) {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return nullptr;
  const Variant& variant = m_variants[static_cast<std::size_t>(m_activeVariant)];
  return BuildRoad(plain ? variant.plainBlended.get() : variant.blended.get(),
                   plain ? "blended plain samples" : "blended", "the bricks read the target as before");
}

VF::Shader* RenderSchemes::Render::GetAtlasShader(bool plain) {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return nullptr;
  const Variant& variant = m_variants[static_cast<std::size_t>(m_activeVariant)];
  return BuildRoad(plain ? variant.plainAtlas.get() : variant.atlas.get(),
                   plain ? "atlas plain samples" : "atlas", "the bricks are drawn one by one");
}

VF::Shader* RenderSchemes::Render::GetWalkShader(bool nearest) {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return nullptr;
  const Variant& variant = m_variants[static_cast<std::size_t>(m_activeVariant)];
  return BuildRoad(nearest ? variant.plainWalkNearest.get() : variant.plainWalk.get(),
                   nearest ? "brick walk without interpolation" : "brick walk", "the bricks are drawn as instances");
}

void RenderSchemes::Render::Reload(const std::vector<Option>& globalOptions) {
  m_variants.clear();
  Print(0, "Compiling %s %s", m_vertexShader.c_str(), m_fragmentShader.c_str());
  std::vector<Option> all = m_options;
  all.insert(all.end(), globalOptions.begin(), globalOptions.end());
  BuildVariants({}, all);
  // A shorter list must not leave the index pointing past its end.
  if (m_activeVariant >= static_cast<int>(m_variants.size())) m_activeVariant = 0;
}

void RenderSchemes::Render::SetOptionsAndRules(const std::vector<Option>& options,
                                               const std::map<std::string, Rule>& rules) {
  m_options = options;
  m_rules = rules;
}

void RenderSchemes::Render::SetActiveVariant(int i) {
  const int count = static_cast<int>(m_variants.size());
  if (i < 0 || i >= count) {
    Print(1, "Attempt to set active variant to %d ignored; only %d variants exist for current shader.", i, count);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  m_activeVariant = i;
  ActivateVariant();
}

void RenderSchemes::Render::ActivateVariant() {
  ResetParametersStatus();
  VF::Shader* shader = GetShader();
  if (shader == nullptr) return;
  shader->FirstUniform();
  const char* name = nullptr;
  while (const VF::ShaderUniform* uniform = shader->NextUniform(name)) {
    if (uniform->location != -1) SetParametersStatusIfName(name, static_cast<VF::Shader::VF_TYPE>(uniform->type));
  }
}

bool RenderSchemes::Render::IsOptionEnabled(const std::string& name) const {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return false;
  return m_variants[m_activeVariant].options.count(name) != 0;
}

int RenderSchemes::Render::FindVariant(const std::map<std::string, Option>& options) const {
  for (std::size_t i = 0; i < m_variants.size(); ++i) {
    if (SameNames(m_variants[i].options, options)) return static_cast<int>(i);
  }
  return -1;
}

void RenderSchemes::Render::EnableOption(const std::string& name, bool enable, bool applyRules) {
  std::set<std::string> disabling;
  EnableOptionGuarded(name, enable, applyRules, disabling);
}

// `disabling` holds the options whose disabling is under way further up the
// call chain, so that rules that deactivate each other end instead of
// recursing for ever.
void RenderSchemes::Render::EnableOptionGuarded(const std::string& name, bool enable, bool applyRules,
                                                std::set<std::string>& disabling) {
  if (m_activeVariant < 0 || m_activeVariant >= static_cast<int>(m_variants.size())) return;
  std::map<std::string, Option> wanted = m_variants[m_activeVariant].options;
  if (wanted.count(name) != 0) {
    if (enable) return;
    wanted.erase(name);
  } else {
    if (!enable) return;
    wanted[name] = Option();
  }

  const int found = FindVariant(wanted);
  if (found >= 0) m_activeVariant = found;

  if (found < 0 && applyRules) {
    const auto rule = m_rules.find(name);
    if (rule != m_rules.end()) {
      if (!enable) disabling.insert(name);
      const std::vector<std::string> deactivated = rule->second.deactivated;
      for (const std::string& other : deactivated) {
        const bool own = std::any_of(m_options.begin(), m_options.end(),
                                     [&](const Option& option) { return option.name == other; });
        if (own && IsOptionEnabled(other) && disabling.count(other) == 0) {
          disabling.insert(other);
          EnableOptionGuarded(other, false, true, disabling);
        }
      }
      // The last step switches `name` itself without rules, in the
      // direction that was asked: a disable must never end enabled.
      EnableOptionGuarded(name, enable, false, disabling);
      return;
    }
  }

  // A disable for which no variant holds exactly the remaining options still
  // drops the option: take the largest variant inside what remains (the
  // empty set is never dropped by the rules, so there always is one).
  if (found < 0 && !enable && IsOptionEnabled(name)) {
    int best = -1;
    for (std::size_t i = 0; i < m_variants.size(); ++i) {
      const auto& options = m_variants[i].options;
      if (!IsSubsetOf(options, wanted)) continue;
      if (best < 0 || options.size() > m_variants[best].options.size()) best = static_cast<int>(i);
    }
    if (best >= 0) m_activeVariant = best;
  }
  ActivateVariant();
}
