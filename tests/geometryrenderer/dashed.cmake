# Dashed lines and box edges: the renderer's vertices and strips and the
# collector's text against a float32 model (scripts/dashed_model.py), the
# degenerate dashes first in children with a time bound.
voxmira_add_test(dasheddraw_tests SOURCES dasheddraw_test.cpp LABELS asan LAYER ui)
# In an opened project's frames, with GL: the bricks outlined with
# "showSubBoundBoxs" and the project's dashed box, at the pixels a numpy
# camera projects them to (scripts/outline_pictures.py); the frames are left
# as PNGs beside the test.
voxmira_add_test(dashedoutlines_gl_tests SOURCES dashedoutlines_gl_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET dashedoutlines_gl_tests)
  target_compile_definitions(dashedoutlines_gl_tests PRIVATE VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
