/*
 * Opens one image of an area on construction and copies a rectangle of its pixels on request.
 * Whether the image opened shows only in m_hImage, which GetPixels and the destructor test.
 * GetPixels calls the library twice, first with no buffer to learn the size and then to fill a
 * buffer the object owns.
 */
#include "foundation/voxels/readers/olympus/olympusframemanager.h"

#include <cstdio>
#include <exception>
#include <new>

#include "vfframework/vfassert.h"

FrameManager::FrameManager(Olympus::Handle accessor, Olympus::Handle area, const std::u16string& imageChannelId,
                           const Olympus::AxisPosition* positions, std::int32_t positionCount)
    : m_accessor(accessor),
      m_area(area),
      m_imageChannelId(imageChannelId.substr(0, k_olympusTextUnits - 1)) {
  // A count outside 0 to 3 is clamped to the entries there are: 5 copies three positions, -1
  // copies none and leaves `positions` unread.
  const std::int32_t count = positionCount < 0 ? 0 : (positionCount > 3 ? 3 : positionCount);
  for (std::int32_t i = 0; i < count; ++i) m_positions.entries[i] = positions[i];
  m_positions.count = count;
  if (Olympus::GetImage(m_accessor, m_area, m_imageChannelId.c_str(), m_positions.entries, m_positions.count,
                        &m_hImage) != Olympus::k_ok) {
    if (m_hImage != nullptr) Olympus::ReleaseImage(m_accessor, m_hImage);
    m_hImage = nullptr;
  }
}

FrameManager::~FrameManager() {
  if (m_hImage != nullptr) Olympus::ReleaseImage(m_accessor, m_hImage);
}

const std::uint8_t* FrameManager::GetPixels(const Olympus::Rectangle& rectangle) {
  VXASSERT(m_hImage != NULL, "m_hImage != NULL");
  // Emptied before any return, so GetPixelsSize tells 0 after a failed call.
  m_pixels.clear();
  if (m_hImage == nullptr) return nullptr;
  std::uint64_t size = 0;
  const Olympus::Result counted = Olympus::GetImageBody(m_accessor, m_hImage, &rectangle, nullptr, 0, &size);
  if (counted != Olympus::k_ok) {
    std::printf("Error:GetImageBody: error code: %d\n", counted);
    std::fflush(stdout);
    return nullptr;
  }
  const std::uint64_t area =
      rectangle.width > 0 && rectangle.height > 0
          ? static_cast<std::uint64_t>(rectangle.width) * static_cast<std::uint64_t>(rectangle.height)
          : 0;
  // The integer division lets up to seven spare bytes through: for 10 by 10 pixels, 807 bytes pass
  // (807 / 8 = 100) and 808 do not.
  if (size == 0 || area == 0 || size / 8 > area) return nullptr;
  try {
    m_pixels.resize(static_cast<std::size_t>(size));
  } catch (const std::exception& failure) {
    const char* text = failure.what();
    std::printf("exception %s\n", text != nullptr && text[0] != '\0' ? text : "Unknown exception");
    std::fflush(stdout);
    m_pixels.clear();
    return nullptr;
  }
  std::uint64_t written = 0;
  const Olympus::Result read =
      Olympus::GetImageBody(m_accessor, m_hImage, &rectangle, m_pixels.data(), size, &written);
  if (read != Olympus::k_ok) {
    std::printf("Error:GetImageBody: error code: %d\n", read);
    std::fflush(stdout);
    m_pixels.clear();
    return nullptr;
  }
  return m_pixels.data();
}
