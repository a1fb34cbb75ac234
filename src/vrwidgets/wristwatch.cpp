#include "vrwidgets/wristwatch.h"

#include <cmath>
#include <string>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vrwidgets/wristclock.h"

namespace {

// The digit parts, from the tens of the hour to the units of the minute.
constexpr const char* k_hourTens = "segDisplay_0";
constexpr const char* k_hourUnits = "segDisplay_1";
constexpr const char* k_minuteTens = "segDisplay_2";
constexpr const char* k_minuteUnits = "segDisplay_3";

void ShowBelow(VF::SceneNode* node) {
  node->SetVisible(true);
  for (int i = 0; i < node->GetChildCount(); ++i) ShowBelow(node->GetChild(i));
}

void Paint(VF::SceneNode* model, const char* part, const glm::vec4& colour) {
  VF::SceneNode* node = model->FindChild(part);
  if (node == nullptr || node->GetProxies().empty()) {
    Print(2, "The wristwatch model %s has no part \"%s\": it keeps its own colour", Wristwatch::k_modelPath, part);
    return;
  }
  node->GetProxies().front().SetColor(colour);
}

bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

}  // namespace

Wristwatch::Wristwatch(Core* core) : m_core(core), m_scene(std::make_unique<VF::Scene>()) {
  ShellTrace::Add("Wristwatch");
}

Wristwatch::~Wristwatch() {
  delete m_model;
  ShellTrace::Add("~Wristwatch");
}

void Wristwatch::Init() {
  ShellTrace::Add("Wristwatch::Init");
  // Core builds the watch with its other GL resources, before its label
  // factory: the textures and meshes are made here, as the sphere renderer's.
  m_digits.clear();
  for (int d = 0; d < 10; ++d)
    m_digits.push_back(TextureManager::GetInstance().GetTexture("7_segment_" + std::to_string(d) + ".pvr", true));
  VF::SceneReader reader;
  reader.SetMaterialFactory(m_core->GetMaterialFactory());
  delete m_model;
  m_model = reader.Load(k_modelPath, false);
  if (m_model == nullptr) {
    // The reader's line has named the file and why; this one the consequence.
    Print(2, "The wristwatch is not drawn without its model");
    return;
  }
  m_model->UploadMeshes(true);
  ShowBelow(m_model);
  Paint(m_model, "WatchBody", glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));
  Paint(m_model, "WatchBody2", glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  m_model->SetLocalMatrix(m_transform);
  m_model->SetDirty();
}

glm::vec3 Wristwatch::WristOffset(int family, bool primaryWristHand) {
  const float side = primaryWristHand ? -1.0f : 1.0f;
  switch (family) {
    case 0:
      return {-0.03f, 0.02f * side, -0.01f};
    case 2:
      return primaryWristHand ? glm::vec3(-0.03f, -0.15f, 0.0f) : glm::vec3(-0.03f, 0.15f, -0.03f);
    case 3:
      return {-0.03f, 0.05f * side, 0.0f};
    default:
      return {-0.02f, 0.06f * side, 0.0f};
  }
}

void Wristwatch::UpdateHand(const glm::mat4& controller) {
  if (!Finite(controller)) return;
  const glm::vec3 offset = WristOffset(m_controllerModel, ConfigManager::GetBoolVariable("isPrimaryWristHand"));
  m_transform = controller;
  m_transform[3] = controller * glm::vec4(offset, 1.0f);
  if (m_model != nullptr) {
    m_model->SetLocalMatrix(m_transform);
    m_model->SetDirty();
  }
}

void Wristwatch::ShowDigit(const char* part, int digit) {
  if (m_model == nullptr || digit < 0 || digit >= static_cast<int>(m_digits.size())) return;
  VF::SceneNode* node = m_model->FindChild(part);
  if (node == nullptr || node->GetProxies().empty()) return;
  const std::shared_ptr<VF::MaterialInstance>& material = node->GetProxies().front().GetMaterial();
  if (material != nullptr) material->SetTexture(0, m_digits[static_cast<std::size_t>(digit)]);
}

void Wristwatch::Update() {
  ShellTrace::Add("Wristwatch::Update");
  const WristClockTime now = ReadWristClock();
  const int h = now.hour;
  const int m = now.minute;
  if (h != m_lastHour) {
    if (h / 10 != m_lastHour / 10) ShowDigit(k_hourTens, h / 10);
    ShowDigit(k_hourUnits, h % 10);
    m_lastHour = h;
  }
  if (m != m_lastMinute) {
    if (m / 10 != m_lastMinute / 10) ShowDigit(k_minuteTens, m / 10);
    ShowDigit(k_minuteUnits, m % 10);
    m_lastMinute = m;
  }
}

void Wristwatch::Draw() {
  ShellTrace::Add("Wristwatch::Draw");
  const VF::Camera* camera = m_core->GetCamera();
  if (m_model == nullptr || camera == nullptr) return;
  m_scene->Add(m_model);
  m_scene->Draw(*camera);
}
