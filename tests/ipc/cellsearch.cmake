# The cell search command (id 13) on the application's own full Core, asked
# over the socket by an nng client on a thread of the test while the test
# thread draws and counts the frames; the projects are converted by the
# built host from tifffile stacks. AddressSanitizer watches the hand-offs
# from the frame thread to a worker and back, also when the project goes
# between them.
voxmira_add_test(ipccellsearch_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipccellsearch_test.cpp LABELS gl asan ARCHIVE)
if(TARGET ipccellsearch_tests)
  target_link_libraries(ipccellsearch_tests PRIVATE nng::nng)
  target_compile_definitions(ipccellsearch_tests PRIVATE VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>")
  add_dependencies(ipccellsearch_tests voxmira)
endif()
