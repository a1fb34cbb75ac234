#pragma once
// Stand-in: learning modules and exercises will replace it.
// The controller exercise of the learning modules, as far as the head-set
// back ends ask of it: which model numbers are Windows Mixed Reality
// motion controllers, and the press and release handling of an exercise
// in progress (which answers false until the exercises exist or a test
// installs one that consumes).
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/learningmodules/iexercise.h"
#include "misc/vfexport.h"

namespace VF::VR {
class IController;
}

class VOXMIRA_API ControllerExercise : public IExercise {
 public:
  // As an exercise of the library: the button combination to press.
  Types GetExerciseType() const override { return Controller; }
  bool LoadFromJson(const Json::Value& json) override {
    return json.isObject() && !json["buttons"].empty() && KeepWhenComplete(json, {"version", "buttons"});
  }

  using ControllerPtr = std::shared_ptr<VF::VR::IController>;

  virtual ~ControllerExercise() = default;
  // True when the exercise used the event.
  virtual bool OnPress(ControllerPtr /*controller*/, ControllerPtr /*other*/, std::uint32_t /*button*/) {
    return false;
  }
  virtual bool OnUnpress(ControllerPtr /*controller*/, ControllerPtr /*other*/, std::uint32_t /*button*/) {
    return false;
  }

  static bool IsWindowsMRController(const std::string& modelNumber) {
    return modelNumber == "WindowsMR: 0x045E/0x066A/0/1" || modelNumber == "WindowsMR: 0x045E/0x066A/0/2";
  }
};
