#pragma once
// Proofreading of a project's counting points.
// A stand-in until the manager itself exists: it records its construction,
// destruction and the per-frame calls a project makes of it in the shell
// trace (core/coretrace.h).
#include "misc/coretrace.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;
class RoomManager;

class CountProofreader {
 public:
  CountProofreader() {
    ShellTrace::Add("CountProofreader");
  }
  ~CountProofreader() { ShellTrace::Add("~CountProofreader"); }
  CountProofreader(const CountProofreader&) = delete;
  CountProofreader& operator=(const CountProofreader&) = delete;
  // Takes the project's database and loads its records (recorded).
  void LoadSession(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("CountProofreader::LoadSession"); }

  // The stored session is forgotten: the counted points changed (recorded).
  void ClearSession() { ShellTrace::Add("CountProofreader::ClearSession"); }
  // One addition more (true) or less (false) (recorded).
  void ChangeAdditions(bool add) { ShellTrace::AddFormat("CountProofreader::ChangeAdditions(%d)", add ? 1 : 0); }

  void Update(float /*dt*/, GeometryRenderer* /*renderer*/, RoomManager* /*room*/, BaseProject* /*project*/) {
    ShellTrace::Add("CountProofreader::Update");
  }
};
