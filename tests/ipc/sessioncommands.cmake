# The presentation commands (play, record) and the room, login and shutdown
# commands on the application's own full Core, asked over the socket by an
# nng client on a thread of the test (and by the C and Python peers) while
# the test thread draws the frames. AddressSanitizer watches the commands'
# hand-offs between the listener and the frame thread.
voxmira_add_test(ipcpresentation_tests SOURCES ipcpresentation_test.cpp LABELS gl asan ARCHIVE)
# A recording that never begins: the command's minute runs out.
voxmira_add_test(ipcrecord_slow_tests SOURCES ipcrecord_slow_test.cpp LABELS gl slow ARCHIVE)
voxmira_add_test(ipcsession_tests SOURCES ipcsession_test.cpp LABELS gl asan ARCHIVE)

# Distinctive login words, so that a search of the output finds nothing
# else by chance.
set(ipc_login_first "s3cr3t-token-XYZ")
set(ipc_login_second "pa55-w0rd-QRS-91")

foreach(session_test ipcpresentation_tests ipcrecord_slow_tests ipcsession_tests)
  if(TARGET ${session_test})
    target_link_libraries(${session_test} PRIVATE nng::nng)
  endif()
endforeach()
if(TARGET ipcpresentation_tests)
  target_compile_definitions(ipcpresentation_tests PRIVATE VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>")
  add_dependencies(ipcpresentation_tests voxmira)
endif()
if(TARGET ipcsession_tests)
  add_dependencies(ipcsession_tests ipc_c_peer)
  target_compile_definitions(ipcsession_tests PRIVATE
    VOXMIRA_IPC_C_PEER="$<TARGET_FILE:ipc_c_peer>"
    VOXMIRA_IPC_LOGIN_FIRST="${ipc_login_first}"
    VOXMIRA_IPC_LOGIN_SECOND="${ipc_login_second}")
  # The login case run whole in a child: its standard output and error and
  # the home it leaves must not hold the login words.
  add_test(NAME IpcSession.SecretsOutput
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/scripts/session_checks.py scan
      $<TARGET_FILE:ipcsession_tests> IpcSession.Secrets ${ipc_login_first} ${ipc_login_second})
  set_tests_properties(IpcSession.SecretsOutput PROPERTIES LABELS "gl;asan")
endif()
