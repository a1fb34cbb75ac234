#include "tutorial/tutorial.h"

#include <cstdint>
#include <limits>

#include <glm/mat4x4.hpp>
#include <pugixml.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr int k_textStyle = 3;
constexpr glm::ivec2 k_textSize{900, 300};

}  // namespace

Tutorial& Tutorial::GetInstance() {
  static Tutorial tutorial;
  return tutorial;
}

void Tutorial::Init(Core* core) {
  ShellTrace::Add("Tutorial::Init");
  m_core = core;
  Load();
}

void Tutorial::Load() {
  const VF::FileHandle file = VF::FileSystem::OpenFile(k_file, VF::IFile::FILE_READ, VF::Location::Resources);
  if (!file.Valid()) {
    Print(2, "Missing file: %s", k_file);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  const std::size_t size = file.GetSize();
  if (size > k_maxFileBytes) {
    Print(2, "%s is refused: %zu bytes, more than the %zu a tutorial may hold", k_file, size, k_maxFileBytes);
    return;
  }
  std::string text(size, '\0');
  std::size_t read = 0;
  if (size > 0 && (!file.Read(text.data(), size, &read) || read != size)) {
    Print(2, "%s cannot be read: %zu of %zu bytes", k_file, read, size);
    return;
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  // What parsed before the damage is kept: a cut-off file still gives its
  // first steps.
  if (!parsed)
    Print(1, "%s does not parse whole: %s at byte %td; the steps before it are kept", k_file, parsed.description(),
          parsed.offset);
  m_steps.clear();
  for (const pugi::xml_node node : document.child("tutorial").children("step")) {
    Step step;
    step.name = node.attribute("name").as_string();
    step.duration = node.attribute("duration").as_int();
    step.text = node.attribute("text").as_string();
    step.endevent = node.attribute("endevent").as_string();
    for (const pugi::xml_node var : node.children("var"))
      step.options[var.attribute("name").as_string()] = var.attribute("value").as_bool();
    m_steps.push_back(std::move(step));
  }
  m_currentStep = 0;
}

void Tutorial::Start() {
  m_currentStep = 0;
  m_elapsed = 0;
  m_running = true;
}

bool Tutorial::GetStepOption(const std::string& name) const {
  if (!m_running || m_currentStep < 0 || m_currentStep >= static_cast<std::int32_t>(m_steps.size())) return false;
  const auto& options = m_steps[static_cast<std::size_t>(m_currentStep)].options;
  const auto found = options.find(name);
  return found != options.end() && found->second;
}

void Tutorial::NotifyEvent(const std::string& event) {
  if (!m_running || m_currentStep < 0 || m_currentStep >= static_cast<std::int32_t>(m_steps.size())) return;
  if (event != m_steps[static_cast<std::size_t>(m_currentStep)].endevent) return;
  m_elapsed = 0;
  ++m_currentStep;
  if (m_currentStep == static_cast<std::int32_t>(m_steps.size())) {
    m_elapsed = 0;
    m_running = false;
    m_currentStep = 0;
  }
}

void Tutorial::Update(float dt) {
  ShellTrace::Add("Tutorial::Update");
  // Saturating: a clock left running for weeks, or a huge dt, stays at the
  // largest count instead of wrapping negative.
  const double added = static_cast<double>(static_cast<std::int64_t>(static_cast<double>(dt) * 1000.0));
  const double total = static_cast<double>(m_elapsed) + added;
  const double top = std::numeric_limits<std::int32_t>::max();
  m_elapsed = total >= top ? std::numeric_limits<std::int32_t>::max()
                           : (total <= -top ? -std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(total));
  if (!m_running) return;
  if (m_currentStep < 0 || m_currentStep >= static_cast<std::int32_t>(m_steps.size())) {
    m_running = false;
    m_currentStep = 0;
    m_elapsed = 0;
    return;
  }
  const Step& step = m_steps[static_cast<std::size_t>(m_currentStep)];
  if (!step.text.empty()) DrawText(step);
  if (step.duration != 0 && m_elapsed > step.duration) {
    ++m_currentStep;
    m_elapsed = 0;
  }
}

void Tutorial::DrawText(const Step& step) const {
  if (m_core == nullptr) return;
  LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  if (labels == nullptr || renderer == nullptr || world == nullptr) return;
  const VF::TexturePtr texture =
      labels->GetLabelTexture(step.text, glm::vec4(255.0f), glm::vec4(0.4f, 0.4f, 0.4f, 0.1f), k_textStyle, k_textSize, true);
  const glm::vec3 position = world->GetHeadPositionWorld() - glm::vec3(world->GetCombinedMatrix()[2]);
  renderer->AddVertex(position, 0.0012f, glm::ivec4(255, 255, 255, 0));
  renderer->SetBillboardTexture(texture, k_textSize, k_textSize / 2);
  renderer->EndBillboards();
}
