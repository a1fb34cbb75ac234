#pragma once
// The shared record of one mesh tag: its name, its review grade (0
// unreviewed, 1 good, 2 bad) and its review time in seconds, both 0 when
// made. Surfaces carrying the tag share the record; the mesh review grades
// and times it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class MeshTagRecord {
 public:
  explicit MeshTagRecord(std::string name) : m_name(std::move(name)) {}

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

using MeshTagRecordPtr = std::shared_ptr<MeshTagRecord>;
