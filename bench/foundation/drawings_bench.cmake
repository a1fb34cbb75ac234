# The drawings' frame of 100 strokes of 500 nodes as the manager builds and
# draws it against the same vertices uploaded once to buffers and drawn
# with the same program, and DrawDashedBox of 10,000 solid boxes against
# their 16 vertices and four strips added straight, each in the same run; a
# session Core over the build's data.vf.
voxmira_add_bench(drawings_bench foundation/drawings_bench.cpp)
target_link_libraries(drawings_bench PRIVATE glfw)
target_compile_definitions(drawings_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(drawings_bench data_vf)
