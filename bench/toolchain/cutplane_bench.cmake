# The cut plane tool's frame against its floors in the same run: a cutting
# frame with the raw data patch shown (CutPlane::Update with the trigger
# held: the plane, the blades, the 512 x 512 slice of
# CutPlaneToolScene::RenderDataPatch and its copy, the selected outline)
# against OctreeDriver::RenderSlice alone with the same slice matrices; and
# the ten outlines of the show-all view (CutPlane::DrawCutOutline of ten
# cuts) against GeometryRenderer::AddVertex and EndLines of the same dashes.
# A session Core over a placed 64^3 project written by the octree tests'
# writer; needs a GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(cutplane_bench toolchain/cutplane_bench.cpp)
target_link_libraries(cutplane_bench PRIVATE glfw)
target_compile_definitions(cutplane_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(cutplane_bench data_vf)
