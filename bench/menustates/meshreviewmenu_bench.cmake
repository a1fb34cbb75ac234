# The mesh review menu rebuilding its list of 10,000 meshes against Python's
# sorted() with an upper-cased key over the same names
# (menustates/scripts/meshreviewmenu_peer.py) plus cloning the row template
# 10,000 times alone; a Core over the build's data.vf.
voxmira_add_bench(meshreviewmenu_bench menustates/meshreviewmenu_bench.cpp)
target_link_libraries(meshreviewmenu_bench PRIVATE glfw)
target_compile_definitions(meshreviewmenu_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(meshreviewmenu_bench data_vf)
