#pragma once
// One image of an Olympus area, addressed by an image channel id and axis
// positions, and its pixels within a rectangle. The image is released when
// the manager ends.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/readers/olympus/olympusareaproperties.h"
#include "platform/olympuslibrary.h"

class FrameManager {
 public:
  FrameManager(Olympus::Handle accessor, Olympus::Handle area, const std::u16string& imageChannelId,
               const Olympus::AxisPosition* positions, std::int32_t positionCount);
  ~FrameManager();
  FrameManager(const FrameManager&) = delete;
  FrameManager& operator=(const FrameManager&) = delete;

  bool HasImage() const { return m_hImage != nullptr; }
  // The rectangle's pixels, rows packed, or null: no image, an error of the
  // library (printed to standard output as the library's tools do), an
  // empty body, or one larger than eight bytes per pixel of the rectangle
  // (no depth the reader accepts needs more). The pointer stays valid until
  // the next call or the manager's end; GetPixelsSize tells how many bytes
  // it holds, which may be fewer than the rectangle needs.
  const std::uint8_t* GetPixels(const Olympus::Rectangle& rectangle);
  std::size_t GetPixelsSize() const { return m_pixels.size(); }

 private:
  Olympus::Handle m_accessor;
  Olympus::Handle m_area;
  std::u16string m_imageChannelId;
  OlympusAxisPositions m_positions;
  Olympus::Handle m_hImage = nullptr;
  std::vector<std::uint8_t> m_pixels;
};
