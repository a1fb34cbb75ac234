/*
 * Assembles an 8-bit plane from cubes of voxels fetched over HTTP. Pixels are first grouped by the
 * cube their nearest voxel lies in; then a limited number of cube requests stay out at once, are
 * awaited oldest first, checked, and copied into the caller's buffer. Grouping and copying use the
 * same sampling function, so they agree on each pixel's voxel. The fetching thread and Cancel
 * share the request list under one mutex, together with a cancelled flag that is never reset, so a
 * cancelled reader stays cancelled.
 */
#include "foundation/dvidgrabber/dvidplanereader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "online/webservice.h"

namespace {

// Voxel coordinates stay this far inside the int range, so that a cube's
// far corner and the address's numbers never overflow.
constexpr double k_coordinateLimit = 1073741824.0;  // 2^30

// One element of a URL path or one query value: "." and "..", which libcurl
// would resolve away, stay names.
std::string Segment(const std::string& name) {
  // The dot names are tested after encoding, and ".." then becomes "%2E%2E".
  std::string encoded = WebUtils::UrlEncodeComponent(name);
  if (encoded == "." || encoded == "..") {
    std::string dots;
    for (std::size_t i = 0; i < encoded.size(); ++i) dots += "%2E";
    return dots;
  }
  return encoded;
}

// Changes only the ASCII letters, so the result does not depend on the locale.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The server's address without a trailing "/", http when it names no
// scheme; nullopt with the reason when it is no http or https address of a
// host alone.
std::optional<std::string> ServerAddress(std::string server, std::string& problem) {
  while (!server.empty() && server.back() == '/') server.pop_back();
  if (server.empty()) {
    problem = "the project names no DVID server";
    return std::nullopt;
  }
  for (const char c : server) {
    const auto byte = static_cast<unsigned char>(c);
    // The address is later joined with a path by plain concatenation; a "?" or "#" here would turn
    // that path into a query or fragment.
    if (byte <= 0x20 || byte == 0x7F || c == '?' || c == '#' || c == '\\') {
      problem = "the DVID server address holds a space, a control character, a query or a fragment";
      return std::nullopt;
    }
  }
  const std::size_t schemeEnd = server.find("://");
  if (schemeEnd == std::string::npos) {
    server = "http://" + server;
  } else {
    // Lowered for the comparison only: "HTTP" is accepted and the address keeps its spelling.
    const std::string scheme = Lower(server.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
      problem = "the DVID server is not an http or https address";
      return std::nullopt;
    }
  }
  // Searched again because a scheme may just have been put in front. A slash after the host is
  // refused, so the API path starts directly at the host.
  const std::size_t hostStart = server.find("://") + 3;
  if (hostStart >= server.size() || server.find('/', hostStart) != std::string::npos) {
    problem = "the DVID server address names no host, or a path after it";
    return std::nullopt;
  }
  return server;
}

// The voxel pixel (i, j) takes by the sampling rule; false when it lies
// outside the coordinates the service is asked about.
bool VoxelOf(int i, int j, int width, int height, const glm::ivec3& center, const glm::dvec3& axisU,
             const glm::dvec3& axisV, glm::ivec3& voxel) {
  // Offsets count from the integer half: width 5 runs from -2 to 2, width 4 from -2 to 1.
  const double a = static_cast<double>(i - width / 2);
  const double b = static_cast<double>(j - height / 2);
  for (int k = 0; k < 3; ++k) {
    const double p = static_cast<double>(center[k]) + a * axisU[k] + b * axisV[k];
    // Rounds to the nearest integer with halves going up, for negatives too: 2.5 gives 3 and -2.5
    // gives -2.
    const double nearest = std::floor(p + 0.5);
    // Written as a negated range so that a NaN fails as well, and done before the cast, which is
    // undefined for values an int cannot hold.
    if (!(nearest >= -k_coordinateLimit && nearest <= k_coordinateLimit)) return false;
    voxel[k] = static_cast<int>(nearest);
  }
  return true;
}

// The lowest corner of the cube holding `voxel`.
glm::ivec3 CubeOf(const glm::ivec3& voxel) {
  // Clearing the low bits needs a block size that is a power of two. It rounds down for negatives
  // as well: with a side of 4, 5 would give 4 and -1 would give -4, where division would give 0.
  constexpr int mask = ~(DVIDPlaneReader::k_blockSize - 1);
  return glm::ivec3(voxel.x & mask, voxel.y & mask, voxel.z & mask);
}

// Cube corners ordered by z, then y, then x.
using CubeKey = std::array<int, 3>;
// The array compares element by element, so putting z first gives the map its order, and with it
// the order of the requests.
CubeKey KeyOf(const glm::ivec3& origin) { return {origin.z, origin.y, origin.x}; }
glm::ivec3 OriginOf(const CubeKey& key) { return glm::ivec3(key[2], key[1], key[0]); }

// The pixels of the plane grouped by the cube they take their voxel from;
// false when a pixel leaves the coordinates.
bool GroupPixels(int width, int height, const glm::ivec3& center, const glm::dvec3& axisU, const glm::dvec3& axisV,
                 std::map<CubeKey, std::vector<std::uint32_t>>& groups) {
  glm::ivec3 voxel;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      if (!VoxelOf(i, j, width, height, center, axisU, axisV, voxel)) return false;
      // Row-major pixel index: at width 5, pixel (3, 2) is 2 * 5 + 3 = 13. The caller keeps width
      // x height within 32 bits.
      groups[KeyOf(CubeOf(voxel))].push_back(static_cast<std::uint32_t>(j) * static_cast<std::uint32_t>(width) +
                                             static_cast<std::uint32_t>(i));
    }
  }
  return true;
}

std::string Coordinates(const glm::ivec3& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

std::optional<std::string> ContentType(const WebUtils::UrlResponse& response) {
  // Tries three spellings of the header. Without a match the type is not checked, and the body's
  // size decides.
  for (const char* name : {"Content-Type", "Content-type", "content-type"}) {
    if (std::optional<std::string> value = response.GetHeader(name)) return value;
  }
  return std::nullopt;
}

// One cube's request while it is out.
struct Pending {
  // Shared with the finished callback rather than stored in Pending, so the callback still has a
  // valid record after its Pending was moved or dropped.
  struct Wait {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  CubeKey key{};
  WebUtils::UrlRequestPtr request;
  WebUtils::UrlResponsePtr response;
  std::shared_ptr<Wait> wait;

  void Await() const {
    std::unique_lock<std::mutex> lock(wait->mutex);
    // The predicate covers a request that finished before the wait began, and spurious wake-ups.
    // There is no timeout here; the wait ends only through the finished callback.
    wait->ended.wait(lock, [this] { return wait->done; });
  }
};

}  // namespace

DVIDPlaneReader::DVIDPlaneReader(DVIDSource source) : m_source(std::move(source)) {}

DVIDPlaneReader::~DVIDPlaneReader() { Cancel(); }

bool DVIDPlaneReader::AxesArePerpendicular(const glm::dvec3& axisU, const glm::dvec3& axisV) {
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(axisU[k]) || !std::isfinite(axisV[k])) return false;
  }
  const double dot = axisU.x * axisV.x + axisU.y * axisV.y + axisU.z * axisV.z;
  // The bound is on the raw dot product, so it is a cosine only for unit axes; lengths are not
  // checked here.
  return dot > -0.0001 && dot < 0.0001;
}

// An empty result means failure, with the reason in `problem`; on success `problem` is left alone.
std::string DVIDPlaneReader::BlockUrl(const glm::ivec3& origin, std::string& problem) const {
  const std::optional<std::string> server = ServerAddress(m_source.server, problem);
  if (!server) return std::string();
  if (m_source.uuid.empty() || m_source.dataName.empty()) {
    problem = m_source.uuid.empty() ? "the project names no DVID repository UUID" : "the project names no DVID data";
    return std::string();
  }
  // The same side is asked for on all three axes, also for cubes on negative coordinates, so one
  // expected byte count fits every answer.
  const std::string size = std::to_string(k_blockSize);
  return *server + "/api/node/" + Segment(m_source.uuid) + "/" + Segment(m_source.dataName) + "/raw/0_1_2/" + size +
         "_" + size + "_" + size + "/" + std::to_string(origin.x) + "_" + std::to_string(origin.y) + "_" +
         std::to_string(origin.z) + "?u=" + WebUtils::UrlEncodeComponent(m_source.user);
}

// Lists the cubes a plane would need without any request, in the order the fetch takes them. A
// size that is not positive or a plane outside the coordinates gives an empty list.
std::vector<glm::ivec3> DVIDPlaneReader::BlocksOfPlane(int width, int height, const glm::ivec3& center,
                                                       const glm::dvec3& axisU, const glm::dvec3& axisV) {
  std::map<CubeKey, std::vector<std::uint32_t>> groups;
  std::vector<glm::ivec3> blocks;
  if (width <= 0 || height <= 0 || !GroupPixels(width, height, center, axisU, axisV, groups)) return blocks;
  for (const auto& group : groups) blocks.push_back(OriginOf(group.first));
  return blocks;
}

// Needs a buffer of at least width x height bytes. On failure `problem` holds the reason, and the
// buffer may already contain pixels of the cubes that arrived earlier.
bool DVIDPlaneReader::GetArbitraryPlane(int width, int height, const glm::ivec3& center, const glm::dvec3& axisU,
                                        const glm::dvec3& axisV, std::uint8_t* buffer, std::string& problem) {
  // Pixel indices are stored as 32-bit values, hence the upper bound on the area.
  if (width <= 0 || height <= 0 || buffer == nullptr ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > 0xFFFFFFFFull) {
    problem = "the slice size " + std::to_string(width) + " x " + std::to_string(height) + " is not readable";
    return false;
  }
  if (!AxesArePerpendicular(axisU, axisV)) {
    problem = "the slice's axes are not perpendicular";
    return false;
  }
  std::string addressProblem;
  // Tries the address once with a dummy origin. Only the source can make it fail, so a bad source
  // is reported before the grouping work and the URLs built in the loop need no check.
  if (BlockUrl(glm::ivec3(0), addressProblem).empty()) {
    problem = addressProblem;
    return false;
  }
  std::map<CubeKey, std::vector<std::uint32_t>> groups;
  if (!GroupPixels(width, height, center, axisU, axisV, groups)) {
    problem = "the slice leaves the coordinates a DVID volume has";
    return false;
  }

  WebUtils::Service& service = WebUtils::Service::GetInstance();
  std::deque<Pending> pending;
  auto next = groups.begin();
  // Ends what is still out and forgets it; the finished callbacks hold
  // their own wait records.
  auto abandon = [&]() {
    // Reaches only requests still queued in `pending`; the one being examined has been taken out
    // and has ended.
    for (const Pending& out : pending) service.Cancel(out.request);
    std::lock_guard<std::mutex> lock(m_requestsMutex);
    m_requests.clear();
    pending.clear();
  };
  // At least one, otherwise nothing would be sent and the loop below would take the front of an
  // empty queue.
  const std::size_t inFlight = static_cast<std::size_t>(std::max(1, m_source.requestsInFlight));
  while (next != groups.end() || !pending.empty()) {
    while (next != groups.end() && pending.size() < inFlight) {
      Pending out;
      out.key = next->first;
      out.wait = std::make_shared<Pending::Wait>();
      out.request = WebUtils::UrlRequest::Create();
      out.request->SetMethod(WebUtils::UrlRequest::GET);
      out.request->SetUrl(BlockUrl(OriginOf(out.key), addressProblem));
      out.request->SetTimeout(m_source.timeoutSeconds);
      // Stops an oversized answer during the transfer instead of after it has been stored.
      out.request->SetBodyLimit(k_blockBytes);
      std::shared_ptr<Pending::Wait> wait = out.wait;
      // Set before the request is queued, as it may finish at once. It captures the wait record
      // alone.
      out.request->SetFinishedCallback([wait](WebUtils::UrlResponsePtr) {
        std::lock_guard<std::mutex> lock(wait->mutex);
        wait->done = true;
        wait->ended.notify_all();
      });
      {
        // Registered and queued under the lock that Cancel takes, so that a
        // Cancel either finds it on the service or keeps it from going out.
        std::lock_guard<std::mutex> lock(m_requestsMutex);
        // Leaves only the filling loop, with this request unsent; the test after that loop then
        // ends the whole read.
        if (m_cancelled.load()) break;
        m_requests.push_back(out.request);
        out.response = service.AddRequest(out.request);
      }
      pending.push_back(std::move(out));
      ++next;
    }
    if (m_cancelled.load()) {
      abandon();
      problem = "the slice's reading was cancelled";
      return false;
    }
    // Takes the oldest request even if a later one has finished. Later ones keep transferring
    // meanwhile, and the freed place is refilled on the next pass.
    const Pending current = pending.front();
    pending.pop_front();
    current.Await();
    {
      std::lock_guard<std::mutex> lock(m_requestsMutex);
      // Keeps the list to requests still out, so that Cancel does not touch one that has ended.
      m_requests.erase(std::remove(m_requests.begin(), m_requests.end(), current.request), m_requests.end());
    }
    const glm::ivec3 origin = OriginOf(current.key);
    const std::string where = "the DVID cube at " + Coordinates(origin) + ": ";
    const WebUtils::UrlResponse& response = *current.response;
    const auto [data, size] = response.GetData();
    std::string failure;
    if (m_cancelled.load()) {
      // Tested first, because a cancelled transfer would otherwise be reported as a server or
      // network failure.
      failure = "the slice's reading was cancelled";
    } else if (response.GetStatusCode() >= 400) {
      // Comes before the transfer test so that the server's own status is what gets reported.
      failure = where + "the server answered status " + std::to_string(response.GetStatusCode());
    } else if (!response.IsSucceeded()) {
      // A body past the bound of one cube ends here too, as its reason says.
      const std::string reason = response.GetErrorText();
      failure = where + "the transfer failed" + (reason.empty() ? std::string() : " (" + reason + ")");
    } else if (response.GetStatusCode() != 200) {
      // Catches successful answers that carry no cube, such as a 204.
      failure = where + "the server answered status " + std::to_string(response.GetStatusCode());
    } else if (const std::optional<std::string> type = ContentType(response);
               type && Lower(type->substr(0, type->find(';'))) != "application/octet-stream") {
      // Parameters after ";" are cut off and case is ignored before the comparison, so
      // "Application/Octet-Stream; x=y" would pass.
      failure = where + "the server answered " + *type + ", not voxels";
    } else if (data == nullptr || size != k_blockBytes) {
      // An exact size is required: the copy below indexes the whole cube without further bounds
      // checks.
      failure = where + "the server answered " + std::to_string(data == nullptr ? 0 : size) + " bytes instead of " +
                std::to_string(k_blockBytes);
    }
    if (!failure.empty()) {
      abandon();
      problem = failure;
      return false;
    }
    const auto* voxels = reinterpret_cast<const std::uint8_t*>(data);
    glm::ivec3 voxel;
    for (const std::uint32_t index : groups[current.key]) {
      // Undoes the row-major index: 13 at width 5 gives column 3 and row 2.
      const int i = static_cast<int>(index % static_cast<std::uint32_t>(width));
      const int j = static_cast<int>(index / static_cast<std::uint32_t>(width));
      // The result needs no test, since the grouping already accepted this pixel with the same
      // arguments.
      VoxelOf(i, j, width, height, center, axisU, axisV, voxel);
      // Each component lies between 0 and the block size minus 1, because the origin is the cube's
      // lowest corner: with a side of 4, voxel -1 and origin -4 give 3.
      const glm::ivec3 local = voxel - origin;
      // Within a cube x runs fastest, then y, then z. With a side of 4, local (1, 2, 3) would be
      // byte (3 * 4 + 2) * 4 + 1 = 57.
      buffer[index] = voxels[(static_cast<std::size_t>(local.z) * k_blockSize + static_cast<std::size_t>(local.y)) *
                                 k_blockSize +
                             static_cast<std::size_t>(local.x)];
    }
  }
  return true;
}

// May be called from another thread while a read is waiting, and more than once. It does not empty
// the list or wait for the read, which notices the flag and cleans up itself.
void DVIDPlaneReader::Cancel() {
  std::lock_guard<std::mutex> lock(m_requestsMutex);
  m_cancelled.store(true);
  for (const WebUtils::UrlRequestPtr& request : m_requests) WebUtils::Service::GetInstance().Cancel(request);
}
