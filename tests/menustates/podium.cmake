# The viewer podium on a full Core: scene marks, times, name, speed and
# controls against scripts/podium_model.py, the frame's part, the podium
# drawn on view 6 read by tesseract; the seek preview's hover, corners
# (numpy), uploaded picture, rendered time (tesseract), the picture upright
# as the room draws it, and refused pictures; AddressSanitizer sees the
# preview's textures kept across frames and label evictions.
voxmira_add_test(podium_tests SOURCES podium_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET podium_tests)
  target_compile_definitions(podium_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
add_test(NAME PodiumModel.SelfChecks
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/podium_model.py selftest)
