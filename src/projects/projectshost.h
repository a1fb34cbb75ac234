#pragma once
// ProjectsHost: the room's two project slots as the projects and the
// managers see them. The application owns both slots; the current project is
// the attached one when it exists and is marked current, else the main one
// as a voxel project (null when there is none or it is of another kind).
#include "misc/roomhost.h"

class BaseProject;
class VoxelProject;

class ProjectsHost : public RoomHost<ProjectsHost> {
 public:
  virtual BaseProject* MainProject() const = 0;
  virtual VoxelProject* AttachedProject() const = 0;
  virtual VoxelProject* CurrentProject() const = 0;
  // Replaces only the attached project; the one attached before stays.
  virtual void SetAttachedProject(VoxelProject* project) = 0;
  // Destroys both projects.
  virtual void CloseProjects() = 0;
};
