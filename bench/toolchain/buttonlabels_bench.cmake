# The controllers' labels against their floors in the same run: a frame of
# both Oculus hands' labels with their action textures cached against
# pushing the same quads into the geometry renderer directly, and the first
# frame after both hands changed tool (every action label rendered again)
# against the label texture factory rendering the same fifteen texts. Loads
# the shipped table, template and fonts from data.vf in a GL context.
voxmira_add_bench(buttonlabels_bench toolchain/buttonlabels_bench.cpp)
target_link_libraries(buttonlabels_bench PRIVATE glfw)
target_compile_definitions(buttonlabels_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(buttonlabels_bench data_vf)
