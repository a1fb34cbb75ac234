#pragma once
// The data slice view of a project, as far as the project asks of it today:
// made by the project's initialisation, which lets it create its slice
// shader. It draws nothing yet; its operations are recorded in the shell
// trace.
#include "core/coretrace.h"

class DataSliceRenderer {
 public:
  DataSliceRenderer() { ShellTrace::Add("DataSliceRenderer"); }
  DataSliceRenderer(const DataSliceRenderer&) = delete;
  DataSliceRenderer& operator=(const DataSliceRenderer&) = delete;
  void Init() { ShellTrace::Add("DataSliceRenderer::Init"); }
  void ResetSlices() { ShellTrace::Add("DataSliceRenderer::ResetSlices"); }
};
