# Moving through the room with the controllers: the flight ray's creeping
# dashes against scripts/movement_oracle.py (numpy, float32), grab to move
# with its hand-over, and the swipe gestures (handler choice, snap turns,
# interrupts, flight) over a toolchain on a session core without GL.
voxmira_add_test(dashedline_tests SOURCES components/dashedline_test.cpp LABELS asan LAYER room)
voxmira_add_test(movementcomponent_tests SOURCES components/movementcomponent_test.cpp LABELS asan LAYER ui)
voxmira_add_test(swipecontrol_tests SOURCES components/swipecontrol_test.cpp LABELS asan LAYER ui)
# Snap turns through the whole application over the scripted runtimes: an
# Oculus stick flick and a Vive touchpad swipe, against the same oracle.
voxmira_add_test(swipegesture_tests SOURCES components/swipegesture_test.cpp LABELS gl ARCHIVE)
if(TARGET swipegesture_tests)
  target_link_libraries(swipegesture_tests PRIVATE voxmira_toolchain_harness)
endif()
