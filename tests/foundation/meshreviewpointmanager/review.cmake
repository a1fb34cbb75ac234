# The mesh review markers and their record against scripts/review_store.py
# (LevelDB's Python binding, struct and json) and scripts/review_model.py
# (numpy): strokes and undo, the document and its loading, drawing and
# writing in review mode, a refused write, and damaged, lying, deep and odd
# records. A project made with a Core loads its renderers' programs, hence
# the GL context (nothing is drawn). Included from this folder's
# CMakeLists.txt.
voxmira_add_test(meshreview_tests SOURCES meshreview_test.cpp LABELS asan gl ARCHIVE LAYER ui)
# The markers in the picture of an opened project's frame, at the pixels
# numpy projects them to (left as PNGs in the build tree).
voxmira_add_test(meshreview_gl_tests SOURCES meshreview_gl_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET meshreview_gl_tests)
  target_compile_definitions(meshreview_gl_tests PRIVATE VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
