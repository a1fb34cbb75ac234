/*
 * Moves the placement of the set and its surfaces into the surfaces' vertices, then resets those
 * transforms to the identity. The bakes are first written to temporary files, then moved over the
 * targets with the originals kept aside, then the project's keys are changed in one batch. A
 * failure in any of these steps takes back the files and reports the problem. The surfaces and the
 * set in memory change only after the batch is stored, so they stay as they were on failure.
 */
#include "foundation/meshset/surfacebake.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <glm/mat4x4.hpp>

#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"

namespace fs = std::filesystem;

namespace {

const char* const k_meshSetTransformKey = "meshTransform";
// The surface's name follows, and the experiment goes in front: for experiment E and surface S the
// key is E::meshTransform::S.
const char* const k_surfaceTransformPrefix = "meshTransform::";
const char* const k_unbakedSuffix = ".unbaked";

// The comparison is exact, with no tolerance: a matrix that differs from the identity by rounding
// alone is still baked.
bool IsIdentity(const glm::mat4& m) { return m == glm::mat4(1.0f); }

void RemoveQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

struct Placed {
  fs::path target;
  bool hadOriginal = false;
};

// Puts the originals back over the bakes already moved in place.
void RollBack(const std::vector<Placed>& placed) {
  for (const Placed& p : placed) {
    std::error_code ignored;
    if (p.hadOriginal) {
      // Renaming onto an existing file replaces it, so the bake goes as the original returns.
      // Where there was no original, the bake is removed and the target is absent again.
      fs::rename(fs::path(p.target.string() + k_unbakedSuffix), p.target, ignored);
    } else {
      fs::remove(p.target, ignored);
    }
  }
}

}  // namespace

SurfaceAlignmentBake::Result SurfaceAlignmentBake::Run(MeshSet& meshes, ProjectIO::DBAccessor& database,
                                                       const VF::Path& meshesFolder, const ColourOf& colourOf) {
  Result result;
  const glm::mat4 a = meshes.GetAlignmentMatrix();
  const glm::mat4 aInverse = glm::inverse(a);
  const glm::mat4 set = meshes.GetTransform();
  const std::string experiment = database.LoadCurrentExperiment();
  std::vector<std::pair<std::shared_ptr<SurfaceMesh>, SurfaceBakeFile>> bakes;
  // Surfaces whose own transform undoes the set's: nothing to write, but
  // their own transform goes with the set's.
  std::vector<std::shared_ptr<SurfaceMesh>> undone;
  // The written flag marks a bake whose temporary file is still to be cleared; files already moved
  // into place are the business of RollBack, which must run before this.
  const auto fail = [&](const std::string& problem) {
    for (auto& [surface, bake] : bakes)
      if (bake.written) RemoveQuietly(fs::path(bake.temporary.string()));
    result.ok = false;
    result.baked = 0;
    result.problem = problem;
    return result;
  };

  for (const std::shared_ptr<SurfaceMesh>& surface : meshes.GetMeshes()) {
    if (!surface) continue;
    // A surface is placed by set * own * a. Once both transforms are the identity only a remains,
    // and a * c equals the old product, so nothing moves on screen. If a scales by 2 and the set
    // shifts by 10, c shifts the vertices by 5, and 2 * (v + 5) is 2v + 10 as before.
    const glm::mat4 c = aInverse * set * surface->GetTransform() * a;
    if (IsIdentity(c)) {
      if (!IsIdentity(surface->GetTransform())) undone.push_back(surface);
      continue;
    }
    // A surface whose CPU copy was released after its upload is read back.
    if (surface->GetVertices() == nullptr && surface->GetVertexCount() > 0) surface->ReadBackFromGpu(false);
    // The entry is in the list before the save starts, so that fail also finds the temporary file
    // of a save that stopped halfway.
    bakes.emplace_back(surface, SurfaceBakeFile{});
    SurfaceBakeFile& bake = bakes.back().second;
    if (!surface->SaveTransformed(database, meshesFolder, colourOf(*surface), c, bake)) {
      const std::string why = bake.problem.empty() ? "its geometry could not be baked" : bake.problem;
      return fail("The alignment was not kept: the surface \"" + surface->GetName() + "\" (" +
                  (meshesFolder / experiment / surface->GetName()).string() + "): " + why + "; nothing was changed");
    }
  }
  // A set transform with no surface to bake does not end here: its key still has to be deleted.
  if (bakes.empty() && undone.empty() && IsIdentity(set)) return result;

  // Every bake is written: put them in place, each original kept aside
  // until the keys are stored.
  std::vector<Placed> placed;
  for (auto& [surface, bake] : bakes) {
    const fs::path target(bake.target.string());
    Placed p{target, fs::exists(target)};
    std::error_code error;
    if (p.hadOriginal) fs::rename(target, fs::path(target.string() + k_unbakedSuffix), error);
    if (!error) fs::rename(fs::path(bake.temporary.string()), target, error);
    if (error) {
      // This file is not in the placed list yet, so RollBack would miss it and its original is put
      // back here.
      if (p.hadOriginal) {
        std::error_code ignored;
        fs::rename(fs::path(target.string() + k_unbakedSuffix), target, ignored);
      }
      RollBack(placed);
      return fail("The alignment was not kept: " + target.string() + " could not be replaced (" + error.message() +
                  "); nothing was changed");
    }
    // The temporary file now lives under the target's name. From here RollBack answers for it, not
    // fail.
    bake.written = false;
    placed.push_back(p);
  }

  ProjectIO::DBAccessor::Batch keys;
  for (auto& [surface, bake] : bakes) {
    keys.deletedKeys.insert(keys.deletedKeys.end(), bake.keys.deletedKeys.begin(), bake.keys.deletedKeys.end());
    keys.puts.insert(keys.puts.end(), bake.keys.puts.begin(), bake.keys.puts.end());
  }
  for (const std::shared_ptr<SurfaceMesh>& surface : undone)
    keys.deletedKeys.push_back(experiment + "::" + k_surfaceTransformPrefix + surface->GetName());
  // No stored set transform reads as the identity.
  keys.deletedKeys.push_back(experiment + "::" + k_meshSetTransformKey);
  if (!database.ApplyBatch(keys)) {
    RollBack(placed);
    return fail("The alignment was not kept: the project's surface keys could not be written (" +
                database.GetLastWriteProblem() + "); nothing was changed");
  }
  // Until the keys are stored the originals are the only way back, so they are deleted no earlier
  // than this.
  for (const Placed& p : placed)
    if (p.hadOriginal) RemoveQuietly(fs::path(p.target.string() + k_unbakedSuffix));

  for (auto& [surface, bake] : bakes) surface->RebuildAfterBake(bake);
  for (const std::shared_ptr<SurfaceMesh>& surface : undone) surface->SetTransform(glm::mat4(1.0f));
  meshes.SetTransform(glm::mat4(1.0f));
  // The planes are held in mesh-set coordinates, so they are recomputed after the set's transform
  // is reset.
  meshes.UpdateCutPlanes();
  meshes.MarkTransformChanged();
  result.baked = static_cast<int>(bakes.size());
  return result;
}
