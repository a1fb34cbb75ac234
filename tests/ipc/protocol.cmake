# The protocol of the command socket.

# A client on nng alone, sharing no code with the engine; built in every
# configuration, for the tests of each that send it messages.
add_executable(ipc_c_peer ${CMAKE_CURRENT_LIST_DIR}/ipc_c_peer.c)
target_link_libraries(ipc_c_peer PRIVATE nng::nng)
set_target_properties(ipc_c_peer PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)

# The reply queue and its finished rule, the field split against Boost's,
# the payload's text, the factory's ids and the hand-offs to the frame
# thread; lines queued by a pool worker and the frame thread while another
# thread relays them.
voxmira_add_test(ipccommand_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipccommand_test.cpp LABELS asan tsan)

# A running engine heard through the C and the Python peer: reply framing
# and the end marker, short messages, ids without a command, unreadable
# texts, the id alone, messages queued behind a command that waits for the
# frame thread, and the confetti counts.
voxmira_add_test(ipcprotocol_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipcprotocol_test.cpp LABELS gl ARCHIVE)
if(TARGET ipcprotocol_tests)
  add_dependencies(ipcprotocol_tests ipc_c_peer)
  target_compile_definitions(ipcprotocol_tests PRIVATE VOXMIRA_IPC_C_PEER="$<TARGET_FILE:ipc_c_peer>")
endif()

# One peer against the others: connections closed before or right after the
# protocol header, and a peer that never reads its answers, each followed by
# a client that must be served. No GL: the listener serves a data-only Core.
voxmira_add_test(ipclistenerpeers_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipclistenerpeers_test.cpp LABELS tsan asan)
if(TARGET ipclistenerpeers_tests)
  add_dependencies(ipclistenerpeers_tests ipc_c_peer)
  target_compile_definitions(ipclistenerpeers_tests PRIVATE VOXMIRA_IPC_C_PEER="$<TARGET_FILE:ipc_c_peer>")
endif()
# A seeded round of 250 hostile connections (cut headers, huge lengths,
# frames of another type, early closes), the C peer answered every 50.
voxmira_add_test(ipclistenerpeers_fuzz_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipclistenerpeers_fuzz_test.cpp
  LABELS slow asan)
if(TARGET ipclistenerpeers_fuzz_tests)
  add_dependencies(ipclistenerpeers_fuzz_tests ipc_c_peer)
  target_compile_definitions(ipclistenerpeers_fuzz_tests PRIVATE VOXMIRA_IPC_C_PEER="$<TARGET_FILE:ipc_c_peer>")
endif()
# The record of attached pipes, fed in either order as nng's threads do.
voxmira_add_test(attachedpipes_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/attachedpipes_test.cpp LABELS tsan)
