# Assisted skeleton tracing's frame (SWCToolLogic::Update in Place with the
# patch: the slice, its blit, the read-back, the analysis and the sphere)
# against OctreeDriver::RenderSlice and glReadPixels of the same target
# alone. A session Core over a placed 64^3 project written by the octree
# tests' writer; needs a GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(swctoolassist_bench toolchain/swctoolassist_bench.cpp)
target_link_libraries(swctoolassist_bench PRIVATE glfw)
target_compile_definitions(swctoolassist_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(swctoolassist_bench data_vf)
