# The teleprompter's layout of a 100 kB script against the text engine's
# wrap and measure of the same text, in the same run.
voxmira_add_bench(teleprompter_bench vrwidgets/teleprompter_bench.cpp)
target_link_libraries(teleprompter_bench PRIVATE glfw)
target_compile_definitions(teleprompter_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(teleprompter_bench data_vf)
