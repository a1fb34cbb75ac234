# The transformation tool in both hands of a started application over
# converted 64³ projects placed in a turned room: one-hand grabs against
# scripts/transform_model.py's numpy model, the box rows, the two-hand turn
# and scale against their closed forms, releases, the touchpad gate and the
# swipe control's teleport that asks it, the one-hand surface paths, haptic
# ticks, lost releases, poses of no number, and the volume pass at the new
# placement against the numpy caster.
voxmira_add_test(transformationtool_tests SOURCES components/transformationtool_test.cpp LABELS gl ARCHIVE)
# Random events of both hands, in bounded children, under AddressSanitizer
# in the sanitizer build: no placement or surface ever holds a non-number.
voxmira_add_test(transformationtool_fuzz_tests SOURCES components/transformationtool_fuzz_test.cpp LABELS gl asan ARCHIVE)
# The grabbed project's orange box and the other's blue one in both eyes of
# the scripted head set, where numpy projects their edges.
voxmira_add_test(transformationpicture_tests SOURCES components/transformationpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET transformationpicture_tests)
  target_link_libraries(transformationpicture_tests PRIVATE voxmira_toolchain_harness)
endif()
# The four radial actions (spin, pointer, reset surfaces, surfaces only),
# the laser pointer's beam and colours, the mirror mode's rising edge and
# the wrist selection action, in both hands of a started application.
voxmira_add_test(transformationradial_tests SOURCES components/transformationradial_test.cpp LABELS gl ARCHIVE)
# The grab gizmo's arrows against numpy, its widths and colours over the
# client's and the narration's states and user ids, and when it is left out.
voxmira_add_test(transformationgizmo_tests SOURCES components/transformationgizmo_test.cpp LABELS gl ARCHIVE)
# The gizmo in both eyes of the scripted head set where numpy projects it.
voxmira_add_test(transformationgizmopicture_tests SOURCES components/transformationgizmopicture_test.cpp LABELS gl ARCHIVE)
if(TARGET transformationgizmopicture_tests)
  target_link_libraries(transformationgizmopicture_tests PRIVATE voxmira_toolchain_harness)
endif()
