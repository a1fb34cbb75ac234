#pragma once
// A progress bar that seeks where it is pressed and dragged: it has no
// handle element, the bar shows its position only through "u_value" (the
// fraction 0..1 its program fills). It shares the slider's fields,
// receivers, range, steps and scroll handling, but places no handle and
// takes presses, drags and hover values across the whole bar.
//
// A drag's fraction is clamped to [0, 1], so dragging past either end gives
// the range's end; SetValue does not clamp. The hover value is not clamped.
// A bar of zero width maps every position to the fraction 0. Pointer
// indices other than 0 and 1 are ignored. Rendering thread only.
#include <cstdint>
#include <memory>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguislider.h"

namespace VF {
namespace GUI {

struct ElementClass;

class VOXMIRA_API SeekBar : public Slider {
 public:
  // Range 0..1, increment 0.001, value 0.
  SeekBar();
  ~SeekBar() override;

  // The element's own layout: there is no handle to place.
  void Update(const LayoutInfo& info, float dt, bool updateChildren) override;
  std::unique_ptr<Element> CopySelf() const override;

  // No clamping; sets "u_value".
  void SetValue(float value) override;
  // Seeks to where pointer `pointer` is along the bar and emits an
  // in-progress action.
  void DragTo(std::int32_t pointer) override;

  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;
  using Slider::OnEvent;

 protected:
  SeekBar(const SeekBar& other) = default;

 private:
  // position / (2*hw), 0 for a bar without width.
  float BarFraction(float position) const;
};

// The loader's class table entry for "SeekBar": no range from XML.
VOXMIRA_API ElementClass MakeSeekBarClass();

}  // namespace GUI
}  // namespace VF
