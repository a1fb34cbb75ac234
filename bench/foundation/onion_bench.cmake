# The onion tracking series of 1,000 series of 100 points, each against a
# peer measured in the same run: UpdateWorldState (encoding and SHA-256)
# against Python's struct packing and hashlib.sha256 of the same bytes, the
# per-frame Update against the same vertices and billboards added straight to
# the geometry renderer, and the CSV export and import of their 100,000
# lines against Python's csv module (onion_peer.py). The frame needs an X
# display and the build's data.vf for the series numbers' textures.
voxmira_add_bench(onion_bench foundation/onion_bench.cpp)
target_link_libraries(onion_bench PRIVATE glfw)
target_compile_definitions(onion_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(onion_bench data_vf)
