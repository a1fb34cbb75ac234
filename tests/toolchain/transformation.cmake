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
# The point-set registration's similarity solver against the numpy port of
# scripts/similarity_model.py and skimage's Umeyama estimate on 1,000
# random sets; translations, scales, mirrors and degenerate points.
voxmira_add_test(similaritytransform_tests SOURCES components/similaritytransform_test.cpp LABELS asan LAYER base)
# The point-set registration in both hands of a started application over
# two placed projects: points where numpy maps the tip, the full list,
# hover and drag, labels and dashed boxes, confirming in both modes against
# the numpy port, the refusals and the other hand's requests.
voxmira_add_test(pointset_tests SOURCES components/pointset_test.cpp LABELS gl ARCHIVE)
# Confirming a point set: the pulse alone for too few pairs, the surface
# set's and the attached project's transforms against the numpy port, the
# landmarks laid on each other after both projects moved, and the refusals.
voxmira_add_test(pointsetconfirm_tests SOURCES components/pointsetconfirm_test.cpp LABELS gl ARCHIVE)
# The tool's panel and scene: the modes for no, one or two projects (read
# by tesseract on the tool menu's view), the lock shown in the other hand,
# the prompts read on the prompt view and each button in every mode,
# arguments that are no mode, the other hand's requests and the
# next-point sphere.
voxmira_add_test(transformationmenu_tests SOURCES components/transformationmenu_test.cpp LABELS gl ARCHIVE)
if(TARGET transformationmenu_tests)
  target_compile_definitions(transformationmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
# Keeping the surfaces' alignment from the tool's panel: the baked records
# against numpy's C · v read with the surface store's Python reader, the
# surfaces never moved left alone, and a write failing part way.
voxmira_add_test(surfacealignment_tests SOURCES components/surfacealignment_test.cpp LABELS gl ARCHIVE)
# Random events on the point-set registration of both hands, in bounded
# children, under AddressSanitizer in the sanitizer build: no placement,
# surface set, stored point or queued vertex ever holds a non-number.
voxmira_add_test(pointset_fuzz_tests SOURCES components/pointset_fuzz_test.cpp LABELS gl asan ARCHIVE)
