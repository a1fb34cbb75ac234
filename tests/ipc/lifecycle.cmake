# The command server's life (address, modes, failures, stopping, the peer
# uid check) and the command client, against Python peers on nng. No GL:
# the listeners have no Core, or a data-only one.
voxmira_add_test(ipclistener_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipclistener_test.cpp LABELS asan tsan)
voxmira_add_test(ipcdialer_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipcdialer_test.cpp LABELS asan tsan)

if(TARGET ipclistener_tests)
  # An engine's server alone in a process of its own, for a test to kill.
  add_executable(ipc_listener_child ${CMAKE_CURRENT_LIST_DIR}/ipclistener_child.cpp)
  target_link_libraries(ipc_listener_child PRIVATE voxmira_shell)
  target_link_options(ipc_listener_child PRIVATE LINKER:--no-as-needed)
  add_dependencies(ipclistener_tests ipc_listener_child)
  target_compile_definitions(ipclistener_tests PRIVATE
    VOXMIRA_LISTENER_CHILD="$<TARGET_FILE:ipc_listener_child>"
    VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
if(TARGET ipcdialer_tests)
  target_link_libraries(ipcdialer_tests PRIVATE nng::nng)
  # A client in a process that may open no more files.
  add_executable(ipc_dialer_child ${CMAKE_CURRENT_LIST_DIR}/ipcdialer_child.cpp)
  target_link_libraries(ipc_dialer_child PRIVATE voxmira_shell)
  target_link_options(ipc_dialer_child PRIVATE LINKER:--no-as-needed)
  add_dependencies(ipcdialer_tests ipc_dialer_child)
  target_compile_definitions(ipcdialer_tests PRIVATE VOXMIRA_DIALER_CHILD="$<TARGET_FILE:ipc_dialer_child>")
endif()
