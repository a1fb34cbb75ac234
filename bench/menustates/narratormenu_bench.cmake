# The narrator's pre-render of a mirrored volume menu and both tool menus
# against the machine's own pre-render drawing the same documents, in the
# same run.
voxmira_add_bench(narratormenu_bench menustates/narratormenu_bench.cpp)
target_link_libraries(narratormenu_bench PRIVATE glfw)
target_compile_definitions(narratormenu_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
add_dependencies(narratormenu_bench data_vf)
