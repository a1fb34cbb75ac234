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
#include <limits>
#include <new>
#include <string>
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

}  // namespace

bool SurfaceMesh::ImportSTEP(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder) {
  m_vertexCount = 0;
  m_indexCount = 0;
  std::vector<float> positions;
  // OpenCASCADE reports malformed input by throwing, and a damaged file can
  // ask it for more memory than there is: both end here with one line, and
  // nothing has been stored by then.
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
