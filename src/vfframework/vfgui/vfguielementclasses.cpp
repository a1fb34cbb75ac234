/*
 * Maps the class names of GUI XML to recipes for building elements: three flags, a create function
 * and an optional configure function. The loader looks a name up through GetElementClasses,
 * prepares the proxy and actor as the flags ask, calls create, and calls configure once the
 * element is initialised. The entries are filled in here or returned by Make functions declared in
 * the elements' own headers. The table is one shared, mutable object.
 */
#include "vfframework/vfgui/vfguielementclasses.h"

#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguimultislider.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguiseekbar.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfgui/vfguitimeline.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"

namespace VF {
namespace GUI {

namespace {

// The classes whose own element class is not built yet are read in full
// (the settings are parsed) but build plain elements.
std::unique_ptr<Element> Plain(const ElementSettings&) { return std::make_unique<Element>(); }

// Sets all three flags: proxy bound, material made, named actor taken. A left-out configure stays
// an empty std::function, which the loader tests before calling.
ElementClass Drawn(std::function<std::unique_ptr<Element>(const ElementSettings&)> create,
                   std::function<void(Element&, const ElementSettings&)> configure = {}) {
  return ElementClass{true, true, true, std::move(create), std::move(configure)};
}

std::map<std::string, ElementClass> MakeTable() {
  std::map<std::string, ElementClass> table;
  table["Static"] = Drawn(Plain);
  // With both proxy flags off, a "proxy" node on a label has its shader, textures and colour left
  // unread.
  table["Label"] = ElementClass{/*bindsProxy=*/false, /*createsMaterial=*/false, /*takesActor=*/true, Label::Create,
                                Label::Configure};
  table["Button"] = Drawn(Button::Create, Button::Configure);
  table["DraggableWindow"] = Drawn(DraggableWindow::Create, DraggableWindow::Configure);
  table["CheckBox"] = Drawn(CheckBox::Create, CheckBox::Configure);
  table["Draggable"] = Drawn(Draggable::Create, Draggable::Configure);
  // With takesActor off, the loader never looks up the "actor" attribute and passes a null actor
  // to Init.
  table["RadioButton"] =
      ElementClass{/*bindsProxy=*/true, /*createsMaterial=*/true, /*takesActor=*/false, RadioButton::Create, {}};
  table["TriangleMesh"] =
      ElementClass{/*bindsProxy=*/false, /*createsMaterial=*/true, /*takesActor=*/true, TriangleMesh::Create, {}};
  table["Slider"] = MakeSliderClass(/*scrubbing=*/false);
  table["ScrubbingSlider"] = MakeSliderClass(/*scrubbing=*/true);
  table["DoubleSlider"] = MakeDoubleSliderClass(/*scrubbing=*/false);
  table["DoubleScrubbingSlider"] = MakeDoubleSliderClass(/*scrubbing=*/true);
  table["MultiSlider"] = MakeMultiSliderClass(/*scrubbing=*/false);
  table["MultiScrubbingSlider"] = MakeMultiSliderClass(/*scrubbing=*/true);
  table["Timeline"] = MakeTimelineClass();
  table["ScrollWindow"] = MakeScrollWindowClass(/*noDrag=*/false);
  table["ScrollWindowNoDrag"] = MakeScrollWindowClass(/*noDrag=*/true);
  table["Histogram"] = MakeHistogramClass();
  table["SeekBar"] = MakeSeekBarClass();
  return table;
}

}  // namespace

std::map<std::string, ElementClass>& GetElementClasses() {
  // Built on the first call and kept from then on. Callers get a reference, so a replaced entry
  // affects each later lookup in the process.
  static std::map<std::string, ElementClass> table = MakeTable();
  return table;
}

}  // namespace GUI
}  // namespace VF
