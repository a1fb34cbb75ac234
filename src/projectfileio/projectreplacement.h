#pragma once
// A new project that takes the place of the project folder of its name only
// once it is complete, so that a failed or killed creation never costs the
// project that was there.
//
// The new project "<name>" is built in the hidden folder
// "<parent>/.<name>.vxnew"; Install moves the old folder aside to
// "<parent>/.<name>.vxold", the new one in to "<parent>/<name>", and then
// removes the old one. Each move is one rename, so at every moment either
// "<parent>/<name>" is a whole project, or it is missing and the old one is
// whole under its aside name. RecoverProjectReplacement, run before the next
// creation of that name, puts back or removes what a killed run left.
#include <functional>
#include <string>

#include "projectfileio/project.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {

class ProjectReplacement {
public:
  // The moments of Install, each told to the step hook as it is reached.
  enum class Step {
    OldMovedAside, // the old folder is at its aside name, the new one not yet
                   // in place
    NewMovedIn,    // the new project is in place, the old one still aside
    OldRemoved,    // the old folder is gone, the empty build folder not yet
  };

  ProjectReplacement(const VF::Path &parent, const std::string &name);

  // The new project, created as CreateProject does in the build folder
  // (whatever an earlier run left there is replaced).
  Project Create();
  // Moves the new project, closed by the caller, into "<parent>/<name>",
  // replacing a closed project folder there. False with `reason` when it
  // cannot: the old project is then where it was, and the new one is
  // discarded.
  bool Install(std::string &reason);
  // Removes the build folder with the new project in it.
  void Discard();

  // Told each step of Install as it is reached; a test ends the process
  // there to see what a kill at that moment leaves.
  void SetStepHook(std::function<void(Step)> hook) { m_hook = std::move(hook); }

  VF::Path Target() const { return m_parent / m_name; }

private:
  void Reached(Step step) const {
    if (m_hook)
      m_hook(step);
  }

  VF::Path m_parent;
  std::string m_name;
  std::function<void(Step)> m_hook;
};

// The folder a new project "<name>" is built in, and the name the old one
// takes while it is moved aside.
VF::Path ReplacementBuildFolder(const VF::Path &parent,
                                const std::string &name);
VF::Path ReplacementAsideFolder(const VF::Path &parent,
                                const std::string &name);

// Puts right what a replacement of "<parent>/<name>" that was killed
// part-way left: an old project moved aside with nothing in its place is
// moved back; one moved aside beside the project that replaced it is
// removed, and so is a build folder that no process is writing. Nothing else
// is touched, and never the only whole copy of a project. False with
// `reason` when something that should go could not be moved or removed.
bool RecoverProjectReplacement(const VF::Path &parent, const std::string &name,
                               std::string &reason);

} // namespace ProjectIO
