#pragma once
// The presentation preview as far as the shell asks of it today, of its two
// kinds: the recorder kind that Core makes and the viewer kind that the
// podium makes. The kind shows in the trace, so that a reader sees which one
// went.
#include <string>

#include "misc/boundedrecord.h"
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

  // Ties the preview to its Core before first use; until the preview panel
  // lands only the call is kept.
  void Init(Core* core) {
    m_core = core;
    m_initialised = true;
    ShellTrace::Add(std::string("Preview::Init(") + (m_viewer ? "viewer" : "recorder") + ")");
  }
  bool IsInitialised() const { return m_initialised; }
  // Builds the entries from the supplemental library's active files.
  void Reload() { ShellTrace::Add("Preview::Reload"); }
  void Update(float /*dt*/) { ShellTrace::Add("Preview::Update"); }
  void SetVisible(bool visible) {
    ShellTrace::Add("Preview::SetVisible");
    m_visible = visible;
    m_visibleCalls.Add(visible);
  }
  bool IsVisible() const { return m_visible; }
  const BoundedRecord<bool>& GetVisibleCalls() const { return m_visibleCalls; }
  // The recorder kind steps its slide index over the slide count plus one
  // places, wrapping at both ends; the viewer kind does nothing.
  void NextSlide() {
    ShellTrace::Add("Preview::NextSlide");
    if (!m_viewer) m_slideIndex = (m_slideIndex + 1) % (m_slideCount + 1);
  }
  void PreviousSlide() {
    ShellTrace::Add("Preview::PreviousSlide");
    if (!m_viewer) m_slideIndex = (m_slideIndex + m_slideCount) % (m_slideCount + 1);
  }
  int GetSlideIndex() const { return m_slideIndex; }
  // Until the preview panel lands the slide count is a test's.
  int GetSlideCount() const { return m_slideCount; }
  void SetSlideCount(int count) {
    m_slideCount = count < 0 ? 0 : count;
    m_slideIndex = 0;
  }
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
  bool m_initialised = false;
  int m_rebuildRequests = 0;
  bool m_visible = false;
  BoundedRecord<bool> m_visibleCalls{256};
  int m_slideIndex = 0;
  int m_slideCount = 0;
};
