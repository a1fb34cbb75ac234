# The settings menu's Rendering tab: building it again against loading its
# document alone; a Core over data.vf.
voxmira_add_bench(configmenu_rendering_bench menustates/configmenu_rendering_bench.cpp)
target_link_libraries(configmenu_rendering_bench PRIVATE glfw)
target_compile_definitions(configmenu_rendering_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(configmenu_rendering_bench data_vf)
