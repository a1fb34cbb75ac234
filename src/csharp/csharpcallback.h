#pragma once
// A callback object implemented by the host. The engine keeps a plain pointer
// to the host's object and never deletes it. The operations keep this slot
// order: the destructor, PerformVoidCallback, PerformVoidCallbackStringArg,
// PerformVoidCallbackIntArg, PerformVoidCallbackFloatArg, CancelCallback.
#include <string>

#include "misc/vfexport.h"

class VOXMIRA_API CSharpCallback {
 public:
  virtual ~CSharpCallback() = default;
  virtual void PerformVoidCallback() {}
  virtual void PerformVoidCallbackStringArg(const std::string& /*argument*/) {}
  virtual void PerformVoidCallbackIntArg(const int& /*argument*/) {}
  virtual void PerformVoidCallbackFloatArg(float /*argument*/) {}
  virtual void CancelCallback() {}
};
