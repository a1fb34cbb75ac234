# The DVID slice tool's held Trigger for 5 s of 90 Hz frames against the
# loopback stand-in (512 x 512 slices shown per second) against urllib
# fetching the same slices' cubes one after the other
# (dvidslicetool_peer.py), in the same run. Needs a GL context (xvfb-run)
# and the build's data.vf.
voxmira_add_bench(dvidslicetool_bench toolchain/dvidslicetool_bench.cpp)
target_link_libraries(dvidslicetool_bench PRIVATE glfw)
target_compile_definitions(dvidslicetool_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(dvidslicetool_bench data_vf)
