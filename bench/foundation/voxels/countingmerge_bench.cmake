# The merge of automatic counting (Climber::FilterPoints of 100,000
# candidates) and PointKDTree radius queries, against a numpy merge on
# scipy's cKDTree and cKDTree.query_ball_point (countingmerge_peer.py) in
# the same run. No OpenGL.
voxmira_add_bench(countingmerge_bench foundation/voxels/countingmerge_bench.cpp)
target_compile_definitions(countingmerge_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
