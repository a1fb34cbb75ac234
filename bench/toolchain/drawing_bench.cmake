# The drawing tool's frame against its peers in the same run: a stroke of
# 10,000 nodes under way (DrawingToolLogic::Update with the trigger held
# handing it to the drawing manager's frame lists) against the manager's
# own frame of the same stroke once committed (DrawingManager::Update), the
# tool's frame with nothing under way beside them; and one eraser frame
# over 1,000 strokes of 100 nodes, at tips that reach nothing and at tips
# that reach one stroke, against scipy's cKDTree.query_ball_point of the
# same tips over the same nodes, the tree's build timed apart
# (drawing_peer.py). Needs a GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(drawing_bench toolchain/drawing_bench.cpp)
target_link_libraries(drawing_bench PRIVATE glfw)
target_compile_definitions(drawing_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(drawing_bench data_vf)
