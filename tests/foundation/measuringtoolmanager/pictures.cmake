# A GL test that leaves the frame's picture in the build tree to be looked
# at (VOXMIRA_TEST_OUTPUT_DIR).
function(measuring_add_picture_test name source)
  voxmira_add_test(${name} SOURCES ${source} LABELS gl ARCHIVE)
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  endif()
endfunction()
