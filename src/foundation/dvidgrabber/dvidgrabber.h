#pragma once
// Slices of a project fetched from a DVID server.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h).
#include "misc/coretrace.h"
#include "foundation/dvidgrabber/dvidsliceview.h"

namespace ProjectIO {
class DBAccessor;
}
class DVIDGrabber {
 public:
  DVIDGrabber() {
    ShellTrace::Add("DVIDGrabber");
  }
  ~DVIDGrabber() { ShellTrace::Add("~DVIDGrabber"); }
  DVIDGrabber(const DVIDGrabber&) = delete;
  DVIDGrabber& operator=(const DVIDGrabber&) = delete;
  // Takes the project's database and loads its records (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("DVIDGrabber::InjectDB"); }

  void Update(float /*dt*/) { ShellTrace::Add("DVIDGrabber::Update"); }
  DVIDSliceView* GetSliceView() { return &m_sliceView; }

 private:
  DVIDSliceView m_sliceView;
};
