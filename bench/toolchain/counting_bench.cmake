# The counting tool's frame against its peers in the same run: the eraser
# cursor's nearest-point scan over 100,000 counting points (the tool's
# Update in eraser mode, and CountingPointManager::GetNearestPoint alone)
# against scipy's cKDTree.query once a frame, with the tree's build timed
# apart (counting_peer.py); and the tablet screen's two lines rendered by
# CountingToolScene::Update against TextEngine drawing the same lines into
# a bare frame buffer. The text cases need a GL context (xvfb-run) and the
# build's data.vf.
voxmira_add_bench(counting_bench toolchain/counting_bench.cpp)
target_link_libraries(counting_bench PRIVATE glfw)
target_compile_definitions(counting_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(counting_bench data_vf)
