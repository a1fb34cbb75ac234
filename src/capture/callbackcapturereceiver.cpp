#include "capture/callbackcapturereceiver.h"

#include <utility>

#include "vfframework/vfassert.h"

CallbackCaptureReceiver::CallbackCaptureReceiver(glm::ivec2 size, bool alpha, Callback callback)
    : m_size(size), m_alpha(alpha), m_callback(std::move(callback)) {
  VXASSERT(m_callback != nullptr, "A capture that hands its frame to a function needs the function");
}

void CallbackCaptureReceiver::PushFrame(Raster frame) {
  if (m_done) return;
  if (m_callback) m_callback(frame);
  m_done = true;
}
