#pragma once
// A voxel project in the scene as far as the render model asks of it today:
// the histogram and colocalisation requests a channel toggle makes, counted
// until the analysis passes exist (the newest ones: see BoundedRecord).
#include <vector>

#include "misc/boundedrecord.h"

#include "projects/baseproject.h"
#include "vfframework/vfexport.h"

class VOXMIRA_API VoxelProject : public BaseProject {
 public:
  void CreateHistogram() { m_calls.Add(Call::CreateHistogram); }
  void CalculateColoc() { m_calls.Add(Call::CalculateColoc); }

  enum class Call { CreateHistogram, CalculateColoc };
  const std::vector<Call>& GetCalls() const { return m_calls.Entries(); }

 private:
  BoundedRecord<Call> m_calls;
};
