/*
 * Turns per-frame tallies into published figures when a frame closes.
 */
#include "vfframework/renderstats.h"

RenderStats& RenderStats::GetInstance() {
  static RenderStats instance;
  return instance;
}

void RenderStats::EndFrame(float seconds) {
  ++m_frames;
  m_elapsed += seconds;
  if (m_elapsed > 1.0f) {
    // For example, 61 frames over 1.02 seconds publish about 59.8.
    m_fps.store(static_cast<float>(m_frames) / m_elapsed);
    m_frames = 0;
    m_elapsed = 0.0f;
  }
  m_lastDrawCalls = m_drawCalls;
  m_lastTriangles = m_triangles;
  m_drawCalls = 0;
  m_triangles = 0;
}
