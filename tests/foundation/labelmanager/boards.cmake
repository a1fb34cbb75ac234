# The labels' per-frame update without GL: replayed sections packed by
# Python's struct, the store read back by LevelDB's Python binding, damaged
# sections and the index brought back into the list. With GL: each board
# read back against one drawn from its expected markup over the template's
# background (scripts/boards_oracle.py), the state it leaves, the
# billboards of an opened project's frame, and the picture of a board at
# the pixels numpy projects it to (left in the build tree to be looked at).
# Included from this folder's CMakeLists.txt.
voxmira_add_test(labelmanager_update_tests SOURCES labelmanager_update_test.cpp LABELS asan LAYER ui)
voxmira_add_test(labelmanager_boards_gl_tests SOURCES labelmanager_boards_gl_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET labelmanager_boards_gl_tests)
  target_compile_definitions(labelmanager_boards_gl_tests PRIVATE VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
