#pragma once
// Stand-in: learning modules and exercises will replace it.
// The controller exercise of the learning modules, as far as the head-set
// back ends ask of it: which model numbers are Windows Mixed Reality
// motion controllers.
#include <string>

#include "misc/vfexport.h"

class VOXMIRA_API ControllerExercise {
 public:
  static bool IsWindowsMRController(const std::string& modelNumber) {
    return modelNumber == "WindowsMR: 0x045E/0x066A/0/1" || modelNumber == "WindowsMR: 0x045E/0x066A/0/2";
  }
};
