# Bad input on the command socket: seeded random messages from the C peer
# against a started application with a project open, the engine's working
# directory a temporary folder: over every id, and over the commands that
# create projects, present, join, log in, close, search cells and set the
# slide, with every folder below one temporary root; and nng's receive
# limit.
if(TARGET ipc_c_peer)
  voxmira_add_test(ipcfuzz_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipcfuzz_test.cpp LABELS gl asan ARCHIVE)
  if(TARGET ipcfuzz_tests)
    add_dependencies(ipcfuzz_tests ipc_c_peer)
    target_compile_definitions(ipcfuzz_tests PRIVATE VOXMIRA_IPC_C_PEER="$<TARGET_FILE:ipc_c_peer>")
  endif()
endif()

# Over the socket with the engine's threads around the listener: the frame
# thread (the test's) queueing lines through completions and jobs, the
# pool's workers installing them, a client thread on nng, and Stop while a
# hand-off waits. No GL: the listener serves a data-only Core.
voxmira_add_test(ipcsocketthreads_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipcsocket_threads_test.cpp LABELS tsan asan)
if(TARGET ipcsocketthreads_tests)
  target_link_libraries(ipcsocketthreads_tests PRIVATE nng::nng)
endif()
