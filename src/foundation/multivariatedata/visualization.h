#pragma once
// One three-dimensional scatter plot of multivariate data. A stand-in
// until the plot itself exists: its per-frame updates are recorded in the
// shell trace and counted per plot.
#include "core/coretrace.h"

class Core;

namespace MVD {

// Which plot: 0 no data, 1 the project's multivariate data, 2 mask
// statistics, 3 the project's data shown against mask ids.
enum DataSource : int { None = 0, Annotation = 1, MaskStatistics = 2, AnnotatedMasks = 3 };

class Visualization {
 public:
  explicit Visualization(Core* core) : m_core(core) {}
  Visualization(const Visualization&) = delete;
  Visualization& operator=(const Visualization&) = delete;

  void Update() {
    ShellTrace::Add("MVD::Visualization::Update");
    ++m_updates;
  }
  int GetUpdateCount() const { return m_updates; }

 private:
  Core* m_core = nullptr;
  int m_updates = 0;
};

}  // namespace MVD
