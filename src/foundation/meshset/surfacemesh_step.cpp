// STEP models through OpenCASCADE: every root is transferred, tessellated
// in place and gathered into one compound, whose faces' triangulations are
// merged into one and stored as un-indexed triangles. The OpenCASCADE
// headers stay in this file.
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Poly_Triangle.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>

#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_import.h"
#include "misc/logging.h"

namespace {

constexpr double k_linearDeflection = 1.0;
constexpr bool k_relativeDeflection = false;
constexpr double k_angularDeflection = 0.5;
constexpr bool k_inParallel = false;

// OpenCASCADE follows an entity's references recursively, so an entity
// that reaches itself again through them overflows its stack and ends the
// process. The exchange structure's instances refer only to others, never
// round to themselves: such a file is refused before the reader sees it.
// Returns the number of an entity on a cycle, or 0 when there is none (or
// when the file cannot be read: the reader then says so itself).
std::uint64_t FindReferenceCycle(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return 0;
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // Each instance "#N = ... ;" and the instances it names, outside strings
  // and comments; one cut off before its ";" is left out.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> references;
  bool inInstance = false;
  std::uint64_t instance = 0;
  std::vector<std::uint64_t> named;
  std::size_t at = 0;
  const auto number = [&](std::size_t& p) {
    std::uint64_t value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && value < (std::uint64_t(1) << 60)) {
      value = value * 10 + static_cast<std::uint64_t>(text[p++] - '0');
    }
    return value;
  };
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\'') {
      // A string; '' is a quote inside it.
      ++at;
      while (at < text.size()) {
        if (text[at] == '\'') {
          if (at + 1 < text.size() && text[at + 1] == '\'') {
            at += 2;
            continue;
          }
          break;
        }
        ++at;
      }
      ++at;
    } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      const std::size_t end = text.find("*/", at + 2);
      at = end == std::string::npos ? text.size() : end + 2;
    } else if (c == '#') {
      ++at;
      const std::uint64_t id = number(at);
      if (!inInstance) {
        std::size_t p = at;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n')) ++p;
        if (p < text.size() && text[p] == '=') {
          inInstance = true;
          instance = id;
          named.clear();
          at = p + 1;
        }
      } else {
        named.push_back(id);
      }
    } else if (c == ';') {
      if (inInstance) references[instance] = std::move(named);
      named.clear();
      inInstance = false;
      ++at;
    } else {
      ++at;
    }
  }
  // Depth-first over the instances without recursion: 1 on the path, 2 done.
  std::unordered_map<std::uint64_t, std::uint8_t> state;
  std::vector<std::pair<std::uint64_t, std::size_t>> chain;
  for (const auto& [root, unused] : references) {
    if (state[root] != 0) continue;
    state[root] = 1;
    chain.emplace_back(root, 0);
    while (!chain.empty()) {
      auto& [id, next] = chain.back();
      const auto found = references.find(id);
      if (found == references.end() || next >= found->second.size()) {
        state[id] = 2;
        chain.pop_back();
        continue;
      }
      const std::uint64_t target = found->second[next++];
      std::uint8_t& mark = state[target];
      if (mark == 1) return target;
      if (mark == 0) {
        mark = 1;
        chain.emplace_back(target, 0);
      }
    }
  }
  return 0;
}

}  // namespace

bool SurfaceMesh::ImportSTEP(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder) {
  m_vertexCount = 0;
  m_indexCount = 0;
  std::vector<float> positions;
  // OpenCASCADE reports malformed input by throwing, and a damaged file can
  // ask it for more memory than there is: both end here with one line, and
  // nothing has been stored by then.
  if (const std::uint64_t cycle = FindReferenceCycle(path)) {
    SurfaceImport::Refuse(m_name, "its entity #" + std::to_string(cycle) + " refers back to itself");
    return false;
  }
  try {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
      Print(0, "Failed loading the stp file.");
      return false;
    }
    TopoDS_Compound compound;
    TopoDS_Builder builder;
    builder.MakeCompound(compound);
    const Standard_Integer roots = reader.NbRootsForTransfer();
    for (Standard_Integer r = 1; r <= roots; ++r) {
      reader.TransferRoot(r);
      for (Standard_Integer s = 1; s <= reader.NbShapes(); ++s) {
        const TopoDS_Shape shape = reader.Shape(s);
        // Only the triangulation it leaves on the faces is wanted.
        BRepMesh_IncrementalMesh(shape, k_linearDeflection, k_relativeDeflection, k_angularDeflection,
                                 k_inParallel);
        builder.Add(compound, shape);
      }
    }

    std::uint64_t nodeTotal = 0, triangleTotal = 0;
    TopExp_Explorer faces;
    for (faces.Init(compound, TopAbs_FACE, TopAbs_SHAPE); faces.More(); faces.Next()) {
      TopLoc_Location location;
      const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(TopoDS::Face(faces.Current()),
                                                                                location);
      if (triangulation.IsNull()) continue;
      nodeTotal += static_cast<std::uint64_t>(triangulation->NbNodes());
      triangleTotal += static_cast<std::uint64_t>(triangulation->NbTriangles());
    }
    faces.Clear();
    if (triangleTotal == 0) {
      Print(0, "No triangulation on the shape");
      return false;
    }
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (nodeTotal > limit || 3 * triangleTotal > limit) {
      SurfaceImport::Refuse(m_name, "it tessellates into " + std::to_string(triangleTotal) +
                                        " triangles, more than a surface can hold");
      return false;
    }
    Handle(Poly_Triangulation) merged = new Poly_Triangulation(static_cast<Standard_Integer>(nodeTotal),
                                                               static_cast<Standard_Integer>(triangleTotal), false);
    Standard_Integer nodeOffset = 0, triangleOffset = 0;
    for (faces.Init(compound, TopAbs_FACE, TopAbs_SHAPE); faces.More(); faces.Next()) {
      const TopoDS_Face& face = TopoDS::Face(faces.Current());
      TopLoc_Location location;
      const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
      if (triangulation.IsNull()) continue;
      const gp_Trsf transformation = location.Transformation();
      const Standard_Integer nodes = triangulation->NbNodes();
      for (Standard_Integer i = 1; i <= nodes; ++i) {
        gp_Pnt node = triangulation->Node(i);
        node.Transform(transformation);
        merged->SetNode(nodeOffset + i, node);
      }
      const bool reversed = face.Orientation() == TopAbs_REVERSED;
      const Standard_Integer triangles = triangulation->NbTriangles();
      for (Standard_Integer j = 1; j <= triangles; ++j) {
        Standard_Integer a = 0, b = 0, c = 0;
        triangulation->Triangle(j).Get(a, b, c);
        // A reversed face's triangles turn the other way round.
        if (reversed) std::swap(b, c);
        merged->SetTriangle(triangleOffset + j, Poly_Triangle(a + nodeOffset, b + nodeOffset, c + nodeOffset));
      }
      nodeOffset += nodes;
      triangleOffset += triangles;
    }
    faces.Clear();

    const std::uint64_t vertexCount = 3 * triangleTotal;
    if (!BeginImport(vertexCount, vertexCount)) return false;
    positions.resize(3 * static_cast<std::size_t>(vertexCount));
    std::size_t at = 0, corner = 0;
    for (Standard_Integer t = 1; t <= merged->NbTriangles(); ++t) {
      Standard_Integer corners[3] = {0, 0, 0};
      merged->Triangle(t).Get(corners[0], corners[1], corners[2]);
      for (const Standard_Integer number : corners) {
        const gp_Pnt node = merged->Node(number);
        PutImportIndex(corner, static_cast<std::uint32_t>(corner));
        ++corner;
        positions[at++] = static_cast<float>(node.X());
        positions[at++] = static_cast<float>(node.Y());
        positions[at++] = static_cast<float>(node.Z());
      }
    }
  } catch (const Standard_Failure& failure) {
    m_indices16.reset();
    m_indices32.reset();
    Print(2, "The STEP file %s was not imported: OpenCASCADE failed (%s).", path.c_str(),
          failure.GetMessageString());
    return false;
  } catch (const std::bad_alloc&) {
    m_indices16.reset();
    m_indices32.reset();
    Print(2, "The STEP file %s was not imported: OpenCASCADE ran out of memory.", path.c_str());
    return false;
  } catch (const std::exception& failure) {
    m_indices16.reset();
    m_indices32.reset();
    Print(2, "The STEP file %s was not imported: OpenCASCADE failed (%s).", path.c_str(), failure.what());
    return false;
  }
  m_hasMaterials = false;
  return EndImport(database, meshesFolder, positions, {}, {}, {});
}
