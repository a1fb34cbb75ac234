# The toolchain core against its floors in the same run: loading the shipped
# and a generated 200-tool catalogue against pugixml parsing and walking the
# same bytes, one event through a 12-component tool against a loop of
# std::function calls, and GetComponent against a look-up by class name.
voxmira_add_bench(toolchain_bench toolchain/toolchain_bench.cpp)
# The catalogue's remote tools load their controller models from data.vf.
target_link_libraries(toolchain_bench PRIVATE glfw)
target_compile_definitions(toolchain_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(toolchain_bench data_vf)
# The controller's scene drawn by DefaultToolScene::Draw against Scene::Add
# and Scene::Draw of the same tree, and the label tables' load against
# pugixml parsing and walking the same bytes; uses the build's data.vf and
# writes its controller model with controller_model.py.
voxmira_add_bench(toolscene_bench toolchain/toolscene_bench.cpp)
target_link_libraries(toolscene_bench PRIVATE glfw)
target_compile_definitions(toolscene_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(toolscene_bench data_vf)
# The block selector tool: a painting frame against the outline pass alone.
include(${CMAKE_CURRENT_LIST_DIR}/blockselector_bench.cmake)
# The camera tool: the photo path and Raster2PNG against PIL.
include(${CMAKE_CURRENT_LIST_DIR}/camera_bench.cmake)
# The controllers' labels per frame and after a tool change.
include(${CMAKE_CURRENT_LIST_DIR}/buttonlabels_bench.cmake OPTIONAL)
