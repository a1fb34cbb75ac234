# The laser beam: its vertices against scripts/menuaction_model.py (numpy),
# the full length without a hit, what is shared with the other users, and
# poses that are no pose.
voxmira_add_test(linepointer_tests SOURCES components/linepointer_test.cpp LABELS asan LAYER ui)
# The menu action on a session core with the real virtual display and the
# tablet stand-in: the nearer surface of the trigger and the release pulse,
# the menu button, the cursors, the beam's colours (the source theme read
# by the model) and vertices, the stick's scroll events against the
# model's state machine, and the tutorial's label points against numpy.
voxmira_add_test(menuaction_tests SOURCES components/menuaction_test.cpp LABELS asan LAYER ui)
if(TARGET menuaction_tests)
  target_compile_definitions(menuaction_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
# Through the scripted OpenVR runtime: the beam's pixels in the eyes along
# the model's projected segment and none beyond the hit, the release pulse
# of 2000 us, and a tutorial label's texture and its grey in the eye.
voxmira_add_test(menuaction_runtime_tests SOURCES components/menuaction_runtime_test.cpp LABELS gl ARCHIVE)
if(TARGET menuaction_runtime_tests)
  target_link_libraries(menuaction_runtime_tests PRIVATE voxmira_toolchain_harness)
endif()
