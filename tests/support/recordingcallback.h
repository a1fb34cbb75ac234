#pragma once
// A host callback object that keeps each call it gets as a line: "void",
// "string <argument>" or "float <argument>" (integer calls are not kept).
#include <cstdio>
#include <string>
#include <vector>

#include "csharp/csharpcallback.h"

namespace TestSupport {

class RecordingCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { calls.push_back("void"); }
  void PerformVoidCallbackStringArg(const std::string& argument) override { calls.push_back("string " + argument); }
  void PerformVoidCallbackFloatArg(float argument) override {
    char text[32];
    std::snprintf(text, sizeof text, "float %g", static_cast<double>(argument));
    calls.emplace_back(text);
  }
  std::vector<std::string> calls;
};

}  // namespace TestSupport
