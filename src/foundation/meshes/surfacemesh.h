#pragma once
// Stand-in: surface meshes will replace it.
// One surface of a project as far as the mesh review asks of it: its name,
// its review grade (0 unreviewed, 1 good, 2 bad) and its review time in
// seconds.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class SurfaceMesh {
 public:
  explicit SurfaceMesh(std::string name) : m_name(std::move(name)) {}

  const std::string& GetName() const { return m_name; }
  std::int32_t GetReviewGrade() const { return m_reviewGrade; }
  void SetReviewGrade(std::int32_t grade) { m_reviewGrade = grade; }
  float GetReviewTime() const { return m_reviewTime; }
  void SetReviewTime(float seconds) { m_reviewTime = seconds; }

 private:
  std::string m_name;
  std::int32_t m_reviewGrade = 0;
  float m_reviewTime = 0.0f;
};

using SurfaceMeshPtr = std::shared_ptr<SurfaceMesh>;
