# The command server's round trip of an inline command against
# ipc_echo_peer, a C nng pair server answering the same two messages over
# the same IPC transport, and an opening through command 0 against
# CardManager::RestoreState of the same card, each pair in the same run.
# Needs an X display and the build's data.vf.
find_package(nng CONFIG REQUIRED)
add_executable(ipc_echo_peer ${CMAKE_CURRENT_SOURCE_DIR}/ipc/ipc_echo_peer.c)
target_link_libraries(ipc_echo_peer PRIVATE nng::nng)
set_target_properties(ipc_echo_peer PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
voxmira_add_bench(ipc_bench ipc/ipc_bench.cpp)
target_link_libraries(ipc_bench PRIVATE glfw nng::nng)
add_dependencies(ipc_bench ipc_echo_peer data_vf)
target_compile_definitions(ipc_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_IPC_ECHO_PEER="$<TARGET_FILE:ipc_echo_peer>")
# Creating a project of a 512 MiB TIFF stack through command 1 against
# `voxmira convert` of the same stack in the same run; the stack is written
# by tifffile into a temporary folder. Needs an X display and data.vf.
voxmira_add_bench(ipc_create_bench ipc/ipc_create_bench.cpp)
target_link_libraries(ipc_create_bench PRIVATE glfw nng::nng)
add_dependencies(ipc_create_bench data_vf voxmira)
target_compile_definitions(ipc_create_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>")
# Command 14 setting a 4,000 x 3,000 PNG slide through the loopback slide
# service against PIL's decoding and numpy's letterbox of the same file.
voxmira_add_bench(ipc_slide_bench ipc/ipc_slide_bench.cpp)
target_link_libraries(ipc_slide_bench PRIVATE glfw nng::nng)
add_dependencies(ipc_slide_bench data_vf)
target_compile_definitions(ipc_slide_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_SLIDE_SCRIPTS="${PROJECT_SOURCE_DIR}/tests/ipc/scripts" VOXMIRA_PYTHON="${Python3_EXECUTABLE}")
