# The ray caster tool from the Trigger's release over a 128^3 uint16 slab
# to the panel's texts (the volume pass casting a 128 x 128 grid) against
# scipy.ndimage.map_coordinates sampling the same rays of 512 steps
# (raycastcast_peer.py), in the same run. Needs a GL context (xvfb-run) and
# the build's data.vf.
voxmira_add_bench(raycastcast_bench toolchain/raycastcast_bench.cpp)
target_link_libraries(raycastcast_bench PRIVATE glfw)
target_compile_definitions(raycastcast_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(raycastcast_bench data_vf)
