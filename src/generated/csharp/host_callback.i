/* The host's callback object: the engine's managers keep a plain pointer to
 * it and call one of its five operations; the host overrides them through
 * the director, which calls the host's delegates. */
%module(directors="1") libVoxmira
%include "voxmira_csharp.swg"

%{
#include "csharp/csharpcallback.h"
%}

%feature("director") CSharpCallback;

class CSharpCallback {
 public:
  virtual ~CSharpCallback();
  virtual void PerformVoidCallback();
  virtual void PerformVoidCallbackStringArg(const std::string &argument);
  virtual void PerformVoidCallbackIntArg(const int &argument);
  virtual void PerformVoidCallbackFloatArg(float argument);
  virtual void CancelCallback();
};
