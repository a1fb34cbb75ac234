# A frame of the menus with the seek preview hovered against the same frame
# once the hover ended, in the same run.
voxmira_add_bench(podium_bench menustates/podium_bench.cpp)
target_link_libraries(podium_bench PRIVATE glfw)
target_compile_definitions(podium_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(podium_bench data_vf)
