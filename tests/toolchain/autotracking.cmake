# The auto-tracking tool in a started application, both hands holding it,
# over a converted series of three time points and two channels placed in a
# turned room: boxes made, deleted and dragged with scripted presses, the
# store read back with plyvel against the numpy model of
# scripts/autotracking_model.py; the other hand's drag, the cross and the
# marker, the dial and the screen's text, one time point, and the panel
# (channels, lambda TTA in config.xml, the tracker started, the series
# deleted through the prompt, the draw request).
voxmira_add_test(autotracking_tests SOURCES components/autotracking_test.cpp LABELS gl ARCHIVE)
if(TARGET autotracking_tests)
  target_compile_definitions(autotracking_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
# "start_tracker" with a head set: the message, and the run 5 s later from
# the task manager's completion on the frame thread (the wait runs on a
# worker: tsan).
voxmira_add_test(autotrackingslow_tests SOURCES components/autotrackingslow_test.cpp LABELS gl slow tsan ARCHIVE)
