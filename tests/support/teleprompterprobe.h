#pragma once
// Test access to the teleprompter's layout and scrolling that no setter
// reaches: the scroll offset and end, the single-script height, the target,
// the document and whether the panel's texture was taken.
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vrwidgets/teleprompter.h"

class TeleprompterProbe {
 public:
  static float GetScrollOffset(const Teleprompter& t) { return t.m_scrollOffset; }
  static void SetScrollOffset(Teleprompter& t, float offset) { t.m_scrollOffset = offset; }
  static float GetScrollEnd(const Teleprompter& t) { return t.m_scrollEnd; }
  static void SetScrollEnd(Teleprompter& t, float end) { t.m_scrollEnd = end; }
  static float GetSingleScriptHeight(const Teleprompter& t) { return t.m_singleScriptHeight; }
  static float GetScrollSpeed(const Teleprompter& t) { return t.m_scrollSpeed; }
  static VF::FBO* GetTarget(const Teleprompter& t) { return t.m_target.get(); }
  static VF::GUI::Element* GetDocument(const Teleprompter& t) { return t.m_document.get(); }
  static bool HasPanelTexture(const Teleprompter& t) { return static_cast<bool>(t.m_panelTexture); }
  static bool IsDirty(const Teleprompter& t) { return t.m_dirty; }
  // The whole wrapped script, and the first of its lines the label holds
  // (-1: the label holds all of them).
  static const std::string& GetWrapped(const Teleprompter& t) { return t.m_wrapped; }
  static int GetFirstShownLine(const Teleprompter& t) { return t.m_firstShownLine; }
  static float GetLineHeight(const Teleprompter& t) { return t.m_lineHeight; }
  static float GetLabelTop(const Teleprompter& t) { return t.m_labelTop; }
  static int GetStyle(const Teleprompter& t) { return t.m_style; }
  // The label given its slice of lines again (after a test put other text
  // there).
  static void ShowSliceAgain(Teleprompter& t) {
    const int first = t.m_firstShownLine;
    t.m_firstShownLine = -2;
    t.ShowLines(first);
  }
};
