#include "tutorial/tutorial.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <pugixml.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfvr/vrworldtransform.h"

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
  if (file.GetSize() > k_maxFileBytes) {
    Print(2, "%s: %zu bytes, more than a tour can hold (%zu); the steps are kept as they were.", k_file,
          file.GetSize(), k_maxFileBytes);
    return;
  }
  const std::string text = file.ReadAll();
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed)
    Print(1, "%s does not parse: %s at byte %td; the steps read before that are kept.", k_file, parsed.description(),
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
  m_running = true;
  m_currentStep = 0;
  m_elapsed = 0;
}

bool Tutorial::GetStepOption(const std::string& name) const {
  if (!m_running || m_currentStep < 0 || static_cast<std::size_t>(m_currentStep) >= m_steps.size()) return false;
  const std::map<std::string, bool>& options = m_steps[static_cast<std::size_t>(m_currentStep)].options;
  const auto found = options.find(name);
  return found != options.end() && found->second;
}

void Tutorial::NotifyEvent(const std::string& event) {
  if (!m_running || m_currentStep < 0 || static_cast<std::size_t>(m_currentStep) >= m_steps.size()) return;
  if (event != m_steps[static_cast<std::size_t>(m_currentStep)].endevent) return;
  m_elapsed = 0;
  ++m_currentStep;
  if (static_cast<std::size_t>(m_currentStep) == m_steps.size()) {
    m_elapsed = 0;
    m_running = false;
    m_currentStep = 0;
  }
}

void Tutorial::Update(float dt) {
  ShellTrace::Add("Tutorial::Update");
  // The clock saturates instead of wrapping during a very long idle time.
  const double step = static_cast<double>(static_cast<std::int32_t>(dt * 1000.0f));
  const double sum = static_cast<double>(m_elapsed) + (std::isfinite(step) ? step : 0.0);
  m_elapsed = static_cast<std::int32_t>(std::clamp(sum, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  if (!m_running) return;
  if (m_currentStep < 0 || static_cast<std::size_t>(m_currentStep) >= m_steps.size()) {
    m_running = false;
    m_currentStep = 0;
    m_elapsed = 0;
    return;
  }
  const Step& current = m_steps[static_cast<std::size_t>(m_currentStep)];
  if (!current.text.empty() && m_core != nullptr) {
    LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    if (labels != nullptr && renderer != nullptr && world != nullptr) {
      const VF::TexturePtr texture = labels->GetLabelTexture(current.text, glm::vec4(255.0f, 255.0f, 255.0f, 255.0f),
                                                             glm::vec4(0.4f, 0.4f, 0.4f, 0.1f), 3,
                                                             glm::ivec2(900, 300), true);
      const glm::vec3 at = world->GetHeadPositionWorld() - glm::vec3(world->GetCombinedMatrix()[2]);
      renderer->AddVertex(at, 0.0012f, glm::ivec4(255, 255, 255, 0));
      renderer->SetBillboardTexture(texture, glm::ivec2(900, 300), glm::ivec2(450, 150));
      renderer->EndBillboards();
    }
  }
  if (current.duration != 0 && m_elapsed > current.duration) {
    ++m_currentStep;
    m_elapsed = 0;
  }
}
