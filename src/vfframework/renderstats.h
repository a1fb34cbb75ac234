#pragma once
// Per-frame counters of draw calls and triangles and the frame rate shown by
// the profiler overlay. The frame thread counts and ends frames; the frame
// rate alone may be read from any thread.
#include <atomic>
#include <cstdint>

#include "misc/vfexport.h"

class VOXMIRA_API RenderStats {
 public:
  static RenderStats& GetInstance();

  void AddDrawCall() { ++m_drawCalls; }
  // The caller decides what it counts (an indexed triangle list: indices / 3).
  void AddTriangles(int count) { m_triangles += count; }
  // Closes the frame. The rate is refreshed only once more than a second
  // has gathered, as the average over that interval; the draw and triangle
  // figures become those of the frame just closed.
  void EndFrame(float seconds);

  float GetFPS() const { return m_fps.load(); }
  std::int32_t GetDrawCalls() const { return m_lastDrawCalls.load(); }
  std::int32_t GetTriangles() const { return m_lastTriangles.load(); }

 private:
  std::int32_t m_frames = 0;
  float m_elapsed = 0.0f;
  std::atomic<float> m_fps{0.0f};
  std::int32_t m_drawCalls = 0;
  std::int32_t m_triangles = 0;
  std::atomic<std::int32_t> m_lastDrawCalls{0};
  std::atomic<std::int32_t> m_lastTriangles{0};
};
