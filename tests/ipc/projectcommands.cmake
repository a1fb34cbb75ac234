# The project commands (open, refresh, close) on the application's own full
# Core, asked over the socket by an nng peer on a thread of the test while
# the test thread draws the frames; the projects are converted by the built
# host from tifffile stacks and entered in the volume library.
# AddressSanitizer sees an abandoned command's queued job reach a Core
# that is gone.
voxmira_add_test(ipcprojectcommands_tests SOURCES ipcprojectcommands_test.cpp LABELS gl asan ARCHIVE)
if(TARGET ipcprojectcommands_tests)
  target_link_libraries(ipcprojectcommands_tests PRIVATE nng::nng)
  target_compile_definitions(ipcprojectcommands_tests PRIVATE VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>")
  add_dependencies(ipcprojectcommands_tests voxmira)
endif()
