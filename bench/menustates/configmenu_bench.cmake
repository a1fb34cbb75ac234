# The settings menu: each tab's build against loading its document alone,
# and one control's change (store, save, callback) against Python's
# xml.etree writing the same configuration file; a Core over data.vf.
voxmira_add_bench(configmenu_bench menustates/configmenu_bench.cpp)
target_link_libraries(configmenu_bench PRIVATE glfw)
target_compile_definitions(configmenu_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_PEER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/menustates/scripts/configmenu_write_peer.py")
add_dependencies(configmenu_bench data_vf)
