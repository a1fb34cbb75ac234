# The mesh review tool's laser frame against its peer in the same run: the
# pick of the controller's ray and the marker step on a 1,000,000-triangle
# surface under review against vtkCellLocator.IntersectWithLine of the same
# rays on the same triangles, the locator built once (meshreviewlaser_peer.py,
# python3-vtk9).
voxmira_add_bench(meshreviewlaser_bench toolchain/meshreviewlaser_bench.cpp)
target_compile_definitions(meshreviewlaser_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
