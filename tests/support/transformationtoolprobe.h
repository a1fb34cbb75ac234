#pragma once
// Test accessor of TransformationTool: a hand's grab frames, which no
// caller reads, the point-set mode that the registration sets, and one
// frame of its points.
#include <glm/mat4x4.hpp>

#include "toolchain/components/transformationtool/transformationtool.h"

class TransformationToolProbe {
 public:
  static const glm::mat4& GrabFrameMain(const TransformationTool& tool) { return tool.m_grabFrameMain; }
  static void SetGrabFrameMain(TransformationTool& tool, const glm::mat4& frame) { tool.m_grabFrameMain = frame; }
  static void SetPointSetMode(TransformationTool& tool, int mode) { tool.m_pointSetMode = mode; }
  // One frame of the placed registration points alone (the benchmark).
  static void DrawPointSet(TransformationTool& tool) { tool.DrawPointSet(); }
};
