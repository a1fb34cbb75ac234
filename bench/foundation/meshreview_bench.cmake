# The mesh review document of 10,000 markers built and stored by the
# manager's update, and built and written as text alone, each against
# Python's json.dumps (compact, sorted keys) of the same document measured
# in the same run (meshreview_peer.py), with and without a LevelDB put of
# the record through plyvel.
voxmira_add_bench(meshreview_bench foundation/meshreview_bench.cpp)
target_compile_definitions(meshreview_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
