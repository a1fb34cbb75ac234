#pragma once
// The tablet widget as far as the streaming code, the projects and the
// tools ask of it today: whether it is shown and which page, set from
// outside until the widget exists, the readouts a project fills, kept and
// recorded, and the pointer's hits and presses. The VR widgets' own work
// replaces it.
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"
#include "misc/vfexport.h"
#include "virtualdisplay/virtualdisplay.h"

class Core;

class VOXMIRA_API Tablet {
 public:
  Tablet() = default;
  explicit Tablet(Core* core) : m_core(core) {}
  // The size of the tablet's framebuffer and its dots per inch.
  void Init(glm::ivec2 size, glm::ivec2 dpi) {
    ShellTrace::AddFormat("Tablet::Init(%d,%d,%d,%d)", size.x, size.y, dpi.x, dpi.y);
  }
  void Update(float /*dt*/) { ShellTrace::Add("Tablet::Update"); }
  void PreDrawGui() { ShellTrace::Add("Tablet::PreDrawGui"); }
  void Draw() { ShellTrace::Add("Tablet::Draw"); }
  Core* GetCore() const { return m_core; }

  bool IsOpen() const { return m_open.load(); }
  void SetOpen(bool open) {
    ShellTrace::AddFormat("Tablet::SetOpen(%d)", open ? 1 : 0);
    m_open.store(open);
  }
  // Places the tablet in the room; recorded with the position it gets.
  void SetTransform(const glm::mat4& transform) {
    ShellTrace::AddFormat("Tablet::SetTransform(%g,%g,%g)", static_cast<double>(transform[3].x),
                          static_cast<double>(transform[3].y), static_cast<double>(transform[3].z));
    m_transform = transform;
  }
  glm::mat4 GetTransform() const { return m_transform; }
  // 0 the histogram page, 1 the colocalisation page.
  int GetCurrentPage() const { return m_page.load(); }
  void SetCurrentPage(int page) { m_page.store(page); }

  // The readouts, kept as last given (frame thread only).
  void UpdateHistogram(const std::vector<float>& histogram, const glm::mat4& colorMatrix) {
    ShellTrace::Add("Tablet::UpdateHistogram");
    m_histogram = histogram;
    m_colorMatrix = colorMatrix;
  }
  void UpdateAverageIntensity(const glm::vec4& values, const glm::mat4& colorMatrix) {
    ShellTrace::Add("Tablet::UpdateAverageIntensity");
    m_averages = values;
    m_colorMatrix = colorMatrix;
  }
  void UpdatePorosity(float porosity) {
    ShellTrace::AddFormat("Tablet::UpdatePorosity(%g)", static_cast<double>(porosity));
    m_porosity = porosity;
  }
  void UpdateColocalization(const std::vector<float>& coefficients) {
    ShellTrace::Add("Tablet::UpdateColocalization");
    m_coloc = coefficients;
  }
  const std::vector<float>& GetHistogram() const { return m_histogram; }
  glm::vec4 GetAverageIntensity() const { return m_averages; }
  float GetPorosity() const { return m_porosity; }
  const std::vector<float>& GetColocalization() const { return m_coloc; }
  glm::mat4 GetColorMatrix() const { return m_colorMatrix; }

  // Pointing, stand-in until the tablet's own work: what a controller's ray
  // hits is what SetIntersection gave for it (a miss otherwise), and the
  // pointer calls are recorded with the hit they got. Frame thread only.
  struct PointerCall {
    enum Kind { Down, Up, Move };
    Kind kind = Down;
    MenuViewIntersection hit;
  };
  MenuViewIntersection GetIntersection(const std::shared_ptr<VF::VR::IController>& controller) const {
    const auto found = m_hits.find(controller.get());
    return found != m_hits.end() ? found->second : MenuViewIntersection();
  }
  void SetIntersection(const std::shared_ptr<VF::VR::IController>& controller, const MenuViewIntersection& hit) {
    m_hits[controller.get()] = hit;
  }
  void ClearIntersections() { m_hits.clear(); }
  void PointerDown(const MenuViewIntersection& hit) { m_pointerCalls.Add({PointerCall::Down, hit}); }
  void PointerUp(const MenuViewIntersection& hit) { m_pointerCalls.Add({PointerCall::Up, hit}); }
  // The tablet's pointer movement (and the whiteboard's strokes).
  void DrawWhiteboard(const MenuViewIntersection& hit) { m_pointerCalls.Add({PointerCall::Move, hit}); }
  const BoundedRecord<PointerCall>& GetPointerCalls() const { return m_pointerCalls; }
  void ClearPointerCalls() { m_pointerCalls.Clear(); }

 private:
  Core* m_core = nullptr;
  std::atomic<bool> m_open{false};
  std::atomic<int> m_page{0};
  std::vector<float> m_histogram;
  glm::vec4 m_averages{0.0f};
  float m_porosity = 0.0f;
  std::vector<float> m_coloc;
  glm::mat4 m_colorMatrix{1.0f};
  glm::mat4 m_transform{1.0f};
  // Keyed by the controller only to tell controllers apart; never
  // dereferenced.
  std::map<const VF::VR::IController*, MenuViewIntersection> m_hits;
  BoundedRecord<PointerCall> m_pointerCalls;
};
