# One frame of aiming a teleport into a 10 x 10 m walking area (the ray,
# the target, the outline and the grid into the geometry renderer) against
# GeometryRenderer::AddVertex, EndLines and EndCylinders of the same
# vertices; a session Core without GL, the theme's colours from the build's
# data.vf.
voxmira_add_bench(teleport_bench toolchain/teleport_bench.cpp)
target_compile_definitions(teleport_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(teleport_bench data_vf)
