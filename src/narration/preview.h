#pragma once
// The presentation preview as far as the shell asks of it today, of its two
// kinds: the recorder kind that Core makes and the viewer kind that the
// podium makes. The kind shows in the trace, so that a reader sees which one
// went.
#include <string>

#include "misc/coretrace.h"

class Core;

class Preview {
 public:
  Preview(Core* core, bool viewer = false) : m_core(core), m_viewer(viewer) {
    ShellTrace::Add(std::string("Preview(") + (viewer ? "viewer" : "recorder") + ")");
  }
  ~Preview() {
    ShellTrace::Add(std::string("~Preview(") + (m_viewer ? "viewer" : "recorder") + ")");
  }
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  // Builds the entries from the supplemental library's active files.
  void Reload() { ShellTrace::Add("Preview::Reload"); }
  void Update(float /*dt*/) { ShellTrace::Add("Preview::Update"); }
  void SetVisible(bool /*visible*/) { ShellTrace::Add("Preview::SetVisible"); }
  bool IsViewer() const { return m_viewer; }
  // Both kinds show their cards facing the user.
  bool IsFrontFacing() const { return true; }
  // Stand-in until the preview panel lands: a rebuild on the next update is
  // only counted.
  void RequestRebuild() { ++m_rebuildRequests; }
  int GetRebuildRequests() const { return m_rebuildRequests; }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  bool m_viewer = false;
  int m_rebuildRequests = 0;
};
