#pragma once
// Planes of a remote 8-bit image volume served by a DVID image service,
// read through the engine's HTTP client (online/webservice.h).
//
// The voxels around a plane come as DVID raw subvolumes in 64-voxel cubes
// aligned to multiples of 64:
//   <server>/api/node/<uuid>/<data>/raw/0_1_2/64_64_64/<x>_<y>_<z>?u=<user>
// (application/octet-stream, x fastest), each cube the plane crosses asked
// for once per plane. The UUID, the data name and the user are each encoded
// as one path segment or query value, so that a name from a project file
// cannot add path elements, a query or a fragment.
//
// Sampling rule (which voxel a pixel takes). Voxel (x, y, z) sits at the
// integer point (x, y, z). For a plane of width w and height h around the
// integer centre c with the axes U and V (doubles), pixel (i, j), stored at
// byte j * w + i (rows along U, no gap between rows), lies at
//   p = c + (i - w / 2) * U + (j - h / 2) * V       (w / 2, h / 2: integer
//                                                    divisions)
// computed per component in that order, and takes the voxel
// floor(p + 0.5) of every component: the nearest one, halves rounding up.
// Voxels the service does not hold are 0 (DVID answers unwritten space with
// zeros).
//
// Thread-safety: one plane is read at a time per reader, on any thread;
// Cancel may be called from any other thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

namespace WebUtils {
class UrlRequest;
}

// Where the voxels come from.
struct VOXMIRA_API DVIDSource {
  // "http://host:port" or "https://..."; a bare "host:port" is taken as
  // http. No path beyond the host (a trailing "/" is dropped), no query.
  std::string server;
  std::string uuid;
  std::string dataName;
  std::string user = "anonymous";
  // Inactivity limit of one cube's transfer, in seconds.
  int timeoutSeconds = 20;
  // Cube requests queued on the HTTP service at once.
  int requestsInFlight = 4;
};

class VOXMIRA_API DVIDPlaneReader {
 public:
  static constexpr int k_blockSize = 64;
  static constexpr std::uint64_t k_blockBytes = 64ull * 64ull * 64ull;

  explicit DVIDPlaneReader(DVIDSource source);
  ~DVIDPlaneReader();
  DVIDPlaneReader(const DVIDPlaneReader&) = delete;
  DVIDPlaneReader& operator=(const DVIDPlaneReader&) = delete;

  const DVIDSource& GetSource() const { return m_source; }

  // Whether U and V each have three finite components and are
  // perpendicular: their dot product strictly between -0.0001 and 0.0001.
  static bool AxesArePerpendicular(const glm::dvec3& axisU, const glm::dvec3& axisV);
  // The service's address for the cube whose lowest corner is `origin` (a
  // multiple of 64), or "" with the reason in `problem` when the source
  // cannot make one (scheme, empty UUID or data name).
  std::string BlockUrl(const glm::ivec3& origin, std::string& problem) const;
  // The lowest corners of the cubes the plane's pixels take voxels from, in
  // the order they are asked for (z, then y, then x, ascending).
  static std::vector<glm::ivec3> BlocksOfPlane(int width, int height, const glm::ivec3& center,
                                               const glm::dvec3& axisU, const glm::dvec3& axisV);

  // Fills `buffer` (width * height bytes) with the plane by the sampling
  // rule. False, with the reason in `problem` and the buffer's content
  // unspecified, when the arguments break the rules above, a cube's request
  // fails (no answer, a status of 400 or more, a body that is not exactly
  // one cube of octet-stream) or Cancel was called. Sizes must be positive;
  // their product is bounded by the caller.
  bool GetArbitraryPlane(int width, int height, const glm::ivec3& center, const glm::dvec3& axisU,
                         const glm::dvec3& axisV, std::uint8_t* buffer, std::string& problem);

  // Ends the plane being read (its running requests cancelled) and every
  // later one, at once.
  void Cancel();

 private:
  DVIDSource m_source;
  std::atomic<bool> m_cancelled{false};
  std::mutex m_requestsMutex;
  std::vector<std::shared_ptr<WebUtils::UrlRequest>> m_requests;
};
