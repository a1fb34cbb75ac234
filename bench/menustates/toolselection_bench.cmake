# Opening the tool selection menu over a 20-tool catalogue against loading
# its screen "Toolbar.xml" alone; a Core over the build's data.vf.
voxmira_add_bench(toolselection_bench menustates/toolselection_bench.cpp)
target_link_libraries(toolselection_bench PRIVATE glfw)
target_compile_definitions(toolselection_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(toolselection_bench data_vf)
