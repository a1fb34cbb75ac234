# The frame geometry of the drawings against scripts/frame_oracle.py (a
# numpy model of the room transform and the colour bytes; the store and the
# sections through strokes_oracle.py); with GL, the draw's uniforms, render
# state and counters, the two eyes of a frame, hostile nodes, and the
# picture of a stroke in an opened project's frame judged against the
# numpy-projected path. Included from this folder's CMakeLists.txt.
voxmira_add_test(drawingmanager_frame_tests SOURCES drawingmanager_frame_test.cpp LABELS asan LAYER ui)
voxmira_add_test(drawingmanager_frame_gl_tests SOURCES drawingmanager_frame_gl_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET drawingmanager_frame_gl_tests)
  # The frame's picture is left in the build tree to be looked at.
  target_compile_definitions(drawingmanager_frame_gl_tests PRIVATE VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
