#pragma once
// Keeping the alignment of a project's surfaces: every surface that a
// transform moves gets that transform baked into its stored vertices, and
// the set's and the surfaces' transforms become the identity, so that they
// stay where they are shown. All of it or none: each baked record is
// written to a temporary file beside its own first, and only when every
// one was written are they put in place, with every key in one write;
// otherwise nothing of the store, the files or the surfaces changes.
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/meshset/surfacemeshbake.h"
#include "misc/vfexport.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/vffilesystem/vfpath.h"

class MeshSet;
class SurfaceMesh;

class VOXMIRA_API SurfaceAlignmentBake {
 public:
  // The colour stored with a surface, 0 to 255.
  using ColourOf = std::function<glm::vec3(const SurfaceMesh&)>;
  struct Result {
    bool ok = true;
    // The surfaces written anew.
    int baked = 0;
    // One line naming the file or key and the reason, when not ok.
    std::string problem;
  };
  // C = inverse(A) · T_set · T_surface · A for each surface of `meshes`, A
  // the set's alignment matrix; surfaces whose C is the identity are not
  // written.
  static Result Run(MeshSet& meshes, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder,
                    const ColourOf& colourOf);
};
