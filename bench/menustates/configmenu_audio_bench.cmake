# The settings menu's Audio tab: rebuilding a list of 32 devices against
# cloning the row template 32 times; a Core over data.vf.
voxmira_add_bench(configmenu_audio_bench menustates/configmenu_audio_bench.cpp)
target_link_libraries(configmenu_audio_bench PRIVATE glfw)
target_compile_definitions(configmenu_audio_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(configmenu_audio_bench data_vf)
