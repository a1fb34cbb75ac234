# The radial menus against their floors in the same run: one frame of an
# open six-section menu in pointer mode (pick, highlight, callbacks,
# publishing) against ObjectScene::Pick over the same six widgets, and an
# icon set to the texture it already shows against a bare texture swap on a
# material instance. Loads the shipped panel from data.vf in a GL context.
voxmira_add_bench(radial_bench toolchain/radial_bench.cpp)
target_link_libraries(radial_bench PRIVATE glfw)
target_compile_definitions(radial_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(radial_bench data_vf)
