// Sholl analysis of the skeleton: the sphere count and the CSV report. The
// picture beside the report belongs to the capture manager, a floor above
// (swcmanager_shollpicture.cpp).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/annotationfiles/textfile.h"
#include "foundation/swcmanager/swcmanager.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr std::int32_t k_maxShollSpheres = 125;

// Distances are taken in single precision throughout, as the counts are
// defined: each coordinate narrowed, the squares summed and rooted in float.
float Distance(const SWCP::Vertex& a, const SWCP::Vertex& b) {
  const float dx = static_cast<float>(a.x) - static_cast<float>(b.x);
  const float dy = static_cast<float>(a.y) - static_cast<float>(b.y);
  const float dz = static_cast<float>(a.z) - static_cast<float>(b.z);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// What the report says, gathered under the lock and written after it.
struct ShollCounts {
  double length = 0.0;
  std::int64_t total = 0;
  float spacing = 0.0f;
  std::vector<std::int64_t> perSphere;  // index k - 1 for sphere k
};

std::string Format(const char* format, double value) {
  const int size = std::snprintf(nullptr, 0, format, value);
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, format, value);
  return text;
}

std::string ReportText(const ShollCounts& counts, const std::string& unit) {
  std::string text = "# Dendrite Length: " + Format("%f", counts.length) + unit + "\r\n";
  text += "# Total Intersections: " + std::to_string(counts.total) + "\r\n";
  text += "Sphere Number, Radius (" + (unit.empty() ? std::string("units") : unit) + "), Intersection Count\r\n";
  for (std::size_t i = 0; i < counts.perSphere.size(); ++i) {
    const int sphere = static_cast<int>(i) + 1;
    const float radius = static_cast<float>(sphere) * counts.spacing;
    char row[512];
    std::snprintf(row, sizeof row, "%d, %.2f, %lld\r\n", sphere, static_cast<double>(radius),
                  static_cast<long long>(counts.perSphere[i]));
    text += row;
  }
  return text;
}

}  // namespace

void SWCManager::SetShollOrigin(std::int64_t vertexId) {
  // The drawing and the report read the origin under the lock.
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_shollOrigin = vertexId;
  m_hasShollOrigin = true;
}

void SWCManager::SetShollRadius(float spacing) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_shollRadius = spacing;
  m_shollSphereCount = 0;
  if (!m_hasShollOrigin) return;
  const auto component = m_componentOf.find(m_shollOrigin);
  const auto origin = m_indexById.find(m_shollOrigin);
  if (component == m_componentOf.end() || origin == m_indexById.end()) return;
  const auto members = m_componentMembers.find(component->second);
  if (members == m_componentMembers.end()) return;
  const SWCP::Vertex& o = m_graph.vertices[static_cast<std::size_t>(origin->second)];
  float farthest = 0.0f;
  for (const std::int64_t id : members->second) {
    const auto index = m_indexById.find(id);
    if (index == m_indexById.end()) continue;
    farthest = std::max(farthest, Distance(o, m_graph.vertices[static_cast<std::size_t>(index->second)]));
  }
  const float quotient = farthest / spacing;
  // No sphere for a quotient that is not finite (spacing 0 or NaN) or not
  // positive (a negative spacing); the float is compared before any
  // conversion, which would be undefined for a huge quotient.
  if (!std::isfinite(quotient) || quotient <= 0.0f) return;
  const float count = std::ceil(quotient);
  if (count > static_cast<float>(k_maxShollSpheres)) {
    m_shollRadius = 0.0f;
    return;
  }
  m_shollSphereCount = static_cast<std::int32_t>(count);
}

SWCP::Vertex SWCManager::GetShollOrigin() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  SWCP::Vertex vertex(m_hasShollOrigin ? m_shollOrigin : 0, 0, 0.0, 0.0, 0.0, 0.0f);
  if (!m_hasShollOrigin) return vertex;
  const auto found = m_indexById.find(m_shollOrigin);
  if (found == m_indexById.end()) return vertex;
  return m_graph.vertices[static_cast<std::size_t>(found->second)];
}

bool SWCManager::WriteShollReport(const std::string& unit, std::string& baseName) {
  ShollCounts counts;
  {
    // The tracing worker may insert vertices meanwhile: the lists are read
    // under the lock, the file is written after it.
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasShollOrigin) return false;
    const auto component = m_componentOf.find(m_shollOrigin);
    const auto origin = m_indexById.find(m_shollOrigin);
    if (component == m_componentOf.end() || origin == m_indexById.end()) return false;
    const std::int64_t originComponent = component->second;
    const SWCP::Vertex o = m_graph.vertices[static_cast<std::size_t>(origin->second)];
    counts.spacing = m_shollRadius;
    counts.perSphere.assign(static_cast<std::size_t>(std::max(m_shollSphereCount, 0)), 0);
    const double rows = static_cast<double>(counts.perSphere.size());
    const float reciprocal = 1.0f / m_shollRadius;
    // Membership by vertex index, from the component table: searching the
    // member list for every edge would be quadratic. Both tables are in id
    // order, so one walk along them answers every vertex.
    std::vector<char> inComponent(m_graph.vertices.size(), 0);
    auto entry = m_componentOf.begin();
    for (const auto& [id, index] : m_indexById) {
      while (entry != m_componentOf.end() && entry->first < id) ++entry;
      if (entry != m_componentOf.end() && entry->first == id && entry->second == originComponent)
        inComponent[static_cast<std::size_t>(index)] = 1;
    }
    double total = 0.0;
    for (const auto& [childIndex, parentIndex] : m_edgeIndexPairs) {
      if (inComponent[static_cast<std::size_t>(parentIndex)] == 0) continue;
      const SWCP::Vertex& a = m_graph.vertices[static_cast<std::size_t>(childIndex)];
      const SWCP::Vertex& b = m_graph.vertices[static_cast<std::size_t>(parentIndex)];
      counts.length += static_cast<double>(Distance(a, b));
      const float ca = std::ceil(Distance(o, a) * reciprocal);
      const float cb = std::ceil(Distance(o, b) * reciprocal);
      // Spacing 0 or NaN: no ratio is finite and nothing is crossed.
      if (!std::isfinite(ca) || !std::isfinite(cb)) continue;
      // Spheres from max(low, 1) up to high - 1 are crossed. The bounds stay
      // in double: a tiny spacing gives sphere numbers no int holds, and the
      // rows need only the first ones.
      const double low = std::max(static_cast<double>(std::min(ca, cb)), 1.0);
      const double high = static_cast<double>(std::max(ca, cb));
      if (high <= low) continue;
      total += high - low;
      for (double k = low; k < std::min(high, rows + 1.0); k += 1.0)
        ++counts.perSphere[static_cast<std::size_t>(k) - 1];
    }
    counts.total = total >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(total);
  }

  baseName = "sholl_" + VF::FileSystem::GenDateTimeSecStr();
  const std::string name = baseName + ".csv";
  const VF::Path path = VF::FileSystem::GetAbsolutePath(name, VF::Location::Documents);
  VF::FileHandle file;
  errno = 0;
  try {
    file = VF::FileSystem::OpenFile(name, VF::IFile::FILE_WRITE, VF::Location::Documents);
  } catch (const std::filesystem::filesystem_error& e) {
    Print(2, "The Sholl report %s cannot be created (%s).", path.string().c_str(), e.code().message().c_str());
    return false;
  }
  if (!file.Valid()) {
    const int error = errno;
    Print(2, "The Sholl report %s cannot be created (%s).", path.string().c_str(),
          std::filesystem::is_directory(path) ? "it is a folder" : (error != 0 ? std::strerror(error) : "refused"));
    return false;
  }
  const bool written = AnnotationFiles::WriteWhole(path, file, ReportText(counts, unit), "Sholl report");
  file.Close();
  return written;
}
