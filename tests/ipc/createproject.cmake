# Project creation (command 1) on the application's own full Core, asked by
# the C and the Python peer and by an nng client on a thread of the test
# while the test thread draws the frames. The series are written by
# tifffile and PIL; the projects are read back by Python alone (the
# conversion oracle over a numpy model, json, zipfile and plyvel).
voxmira_add_test(ipccreateproject_tests SOURCES ipccreateproject_test.cpp LABELS gl asan ARCHIVE)
if(TARGET ipccreateproject_tests)
  target_link_libraries(ipccreateproject_tests PRIVATE nng::nng)
  add_dependencies(ipccreateproject_tests ipc_c_peer voxmira_fake_slidebook)
  target_compile_definitions(ipccreateproject_tests PRIVATE VOXMIRA_IPC_C_PEER="$<TARGET_FILE:ipc_c_peer>"
    FAKE_SLIDEBOOK_LIBRARY="$<TARGET_FILE:voxmira_fake_slidebook>"
    VOXMIRA_VENDOR_FIXTURES="${CMAKE_SOURCE_DIR}/tests/platform/scripts/vendor_fixtures.py")
endif()
# A series of more than one brick, for the progress lines and the pyramid.
voxmira_add_test(ipccreateproject_slow_tests SOURCES ipccreateproject_slow_test.cpp LABELS gl slow ARCHIVE)
if(TARGET ipccreateproject_slow_tests)
  target_link_libraries(ipccreateproject_slow_tests PRIVATE nng::nng)
endif()
