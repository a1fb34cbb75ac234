/*
 * Turns .hoc text into sections, and the sections into the vertices and edges of the graph handed
 * over at construction. All files are parsed before the graph is touched, so a failed read changes
 * only the section list. Within a file, membership and connect lines set a type and a parent,
 * which the next section block takes and then clears. The patterns only find the text of a number;
 * converting it and checking its range happens here, and a bad one ends the read through an
 * exception caught in the parser.
 */
#include "foundation/swcmanager/hocreader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "foundation/annotationfiles/textfile.h"
#include "foundation/swcmanager/hocpatterns.h"
#include "foundation/swcmanager/hocwriter.h"
#include "foundation/swcmanager/swctypenames.h"
#include "misc/logging.h"

namespace {

const char* const k_fileKind = "HOC";
// Lines of a written file are short; a longer one is damage, refused before
// it is searched.
const std::size_t k_longestLine = std::size_t{1} << 20;

// A capture that is no number, or one out of its type's range, named with
// its file and line; the read stops there.
struct BadNumber : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Where(const VF::Path& file, std::size_t line) {
  return "The HOC file " + file.string() + " line " + std::to_string(line);
}

// A capture as the message quotes it: a long one cut short.
std::string Quoted(const std::string& text) {
  return "'" + (text.size() <= 40 ? text : text.substr(0, 40) + "...") + "'";
}

// The leading part of the text as a float, as the standard conversion reads
// it; values too small for a float become the nearest it holds.
float ToFloat(const std::string& text, const VF::Path& file, std::size_t line) {
  // strtof sets errno on a range error but never clears it, so an ERANGE left by an earlier call
  // would be taken for this one's.
  errno = 0;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  // The point pattern admits any run of number bytes, so "-" or "e5" gets this far and is refused
  // here, while "1-2" reads as 1.
  if (end == text.c_str()) throw BadNumber(Where(file, line) + ": " + Quoted(text) + " is not a number");
  // ERANGE may also be set for a tiny result; the infinity test refuses "1e60" but lets "1e-60"
  // through.
  if (errno == ERANGE && std::isinf(value))
    throw BadNumber(Where(file, line) + ": " + Quoted(text) + " is out of the range of a float");
  return value;
}

std::int32_t ToInt(const std::string& text, const VF::Path& file, std::size_t line) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) throw BadNumber(Where(file, line) + ": " + Quoted(text) + " is not a number");
  // Two checks are needed: 2147483648 fits a long long and fails the comparison, while a number
  // past 64 bits is clamped by strtoll and shows up as ERANGE.
  if (errno == ERANGE || value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min())
    throw BadNumber(Where(file, line) + ": section number " + Quoted(text) + " is out of range");
  return static_cast<std::int32_t>(value);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The first character after leading white space, 0 for none.
char FirstVisible(const std::string& line) {
  for (const char c : line)
    if (!IsSpace(c)) return c;
  return 0;
}

}  // namespace

HOCReader::HOCReader(SWCP::Graph& target) : m_graph(target) {
  // Files carry the identifier, not the table's own name, so "Basal Dendrite" has to be found
  // under "Basal_Dendrite".
  for (const auto& [name, number] : SWCTypeNames::NumbersByName()) m_typeNumbers[HOCWriter::Identifier(name)] = number;
}

std::int32_t HOCReader::TypeNumber(const std::string& name) {
  const auto found = m_typeNumbers.find(name);
  if (found != m_typeNumbers.end()) return found->second;
  // An unknown name gets one more than the largest number in use (7 gives 8), or 0 in an empty
  // map. It is stored, so the same name in a later file gets the same number.
  std::int32_t largest = -1;
  for (const auto& entry : m_typeNumbers) largest = std::max(largest, entry.second);
  const std::int32_t number = m_typeNumbers.empty() ? 0 : largest + 1;
  m_typeNumbers[name] = number;
  return number;
}

bool HOCReader::Read(const std::vector<VF::Path>& files) {
  if (!ParseFiles(files)) return false;
  BuildGraph();
  return true;
}

bool HOCReader::ParseFiles(const std::vector<VF::Path>& files) {
  m_sections.clear();
  // Counted on across files, because ids that restarted with each file would collide in the one
  // graph.
  std::int64_t counter = 0;
  for (const VF::Path& file : files) {
    std::string text;
    const char* problem = nullptr;
    if (!AnnotationFiles::ReadWholeFile(file, text, problem, k_fileKind)) {
      if (problem != nullptr) Print(2, "The HOC file %s cannot be opened (%s).", file.string().c_str(), problem);
      return false;
    }
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < text.size();) {
      // Without a final newline find returns npos, and the clamp to the text's size keeps the last
      // line. A "\r" stays on its line, where the patterns treat it as white space.
      const std::size_t end = std::min(text.find('\n', begin), text.size());
      if (end - begin > k_longestLine) {
        Print(2, "%s is longer than 1 MiB.", Where(file, lines.size() + 1).c_str());
        return false;
      }
      lines.push_back(text.substr(begin, end - begin));
      begin = end + 1;
    }
    std::int32_t currentType = 0;
    std::shared_ptr<HOCSection> pendingParent;
    // Made anew for each file, since section numbers repeat between files; a connect line
    // therefore reaches only sections already read from its own file.
    std::map<std::int32_t, std::shared_ptr<HOCSection>> byNumber;
    std::string capture;
    std::array<std::string, 4> values;
    try {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (HOCPatterns::Membership(line, capture)) currentType = TypeNumber(capture);
        if (HOCPatterns::Connect(line, capture)) {
          const auto parent = byNumber.find(ToInt(capture, file, i + 1));
          if (parent != byNumber.end()) pendingParent = parent->second;
        }
        std::size_t first = 0;
        while (first < line.size() && IsSpace(line[first])) ++first;
        // Only a line that starts with "sections[" opens a block; "create sections[3]" and "access
        // sections[0]" hold the word further on and are passed over. On a blank line `first`
        // equals the size, which compare accepts.
        if (line.compare(first, 9, "sections[") != 0) continue;
        auto section = std::make_shared<HOCSection>();
        section->parent = pendingParent;
        section->type = currentType;
        if (HOCPatterns::Header(line, capture)) {
          section->number = ToInt(capture, file, i + 1);
          byNumber[section->number] = section;
        }
        // The block shares `i` with the outer loop, so its lines are not searched for membership
        // or connect. If the text ends before a "}", the section keeps the points read so far.
        for (++i; i < lines.size(); ++i) {
          if (FirstVisible(lines[i]) == '}') break;
          if (!HOCPatterns::Point(lines[i], values)) continue;
          SWCP::Vertex v;
          v.id = counter++;
          v.x = ToFloat(values[0], file, i + 1);
          v.y = ToFloat(values[1], file, i + 1);
          v.z = ToFloat(values[2], file, i + 1);
          // The fourth value is a diameter, which HOCWriter prints as twice the radius.
          v.radius = ToFloat(values[3], file, i + 1) / 2.0f;
          v.type = currentType;
          v.visited = false;
          section->points.push_back(v);
        }
        m_sections.push_back(std::move(section));
        // Type and parent hold for one block only; a following block without its own lines gets
        // type 0 and no parent.
        currentType = 0;
        pendingParent.reset();
      }
    } catch (const BadNumber& error) {
      Print(2, "%s.", error.what());
      return false;
    }
  }
  std::reverse(m_sections.begin(), m_sections.end());
  return true;
}

void HOCReader::BuildGraph() {
  m_graph.vertices.clear();
  m_graph.edges.clear();
  // Points are chained in order, and the first is tied to the last point of the parent section:
  // ids 4, 5, 6 under a parent ending in 3 give 3-4, 4-5 and 5-6. A parent without points gives no
  // edge. Edges go by id, so the reversed section order does no harm when a parent's vertices are
  // added later.
  for (const auto& section : m_sections) {
    for (std::size_t k = 0; k < section->points.size(); ++k) {
      const SWCP::Vertex& p = section->points[k];
      m_graph.vertices.push_back(p);
      if (k > 0)
        m_graph.edges.emplace_back(section->points[k - 1].id, p.id);
      else if (section->parent && !section->parent->points.empty())
        m_graph.edges.emplace_back(section->parent->points.back().id, p.id);
    }
  }
}

std::map<std::int64_t, std::int32_t> HOCReader::GetSectionMapping() const {
  std::map<std::int64_t, std::int32_t> mapping;
  for (const auto& section : m_sections)
    for (const SWCP::Vertex& p : section->points) mapping[p.id] = section->number;
  return mapping;
}
