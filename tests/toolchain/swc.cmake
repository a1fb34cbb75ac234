# The skeleton tracing tool's hand in a started application with a
# converted project placed in a turned room at scale 2: placing, joining,
# hovering, moving, the helper graph's calculation and its message, path
# previews and the tool destroyed while they run, the Sholl interval,
# readout and report, the node types, the skeleton read back from the store
# with plyvel, 100,000 counting points, and 500 random sessions against a
# Python model of the tool's tables. The application needs a GL context;
# the calculation and previews run on their own threads.
voxmira_add_test(swctoollogic_tests SOURCES components/swctoollogic_test.cpp LABELS gl tsan asan ARCHIVE)
# The skeleton tracing tool's controller in a started application: the
# radius dial frame by frame against scripts/swcscene_model.py (numpy over
# wheel_oracle.py), the readout and its billboard, the lock and
# SetRadiusStep. The application needs a GL context.
voxmira_add_test(swctoolscene_tests SOURCES components/swctoolscene_test.cpp LABELS gl ARCHIVE)
# The skeleton tracing tool's panel from the shipped SWCToolMenu.xml for
# both hands of a started application: the building table per project
# against scripts/swcmenu_model.py, the tabs, the event table with
# config.xml read back by xml.etree, the clearing prompt and both tabs on
# views 7 and 4 read by tesseract (tests/menustates/scripts/menu_screen.py),
# texts that are no number, 1,000 node types and long names, radii that
# join nothing and a panel without an element. The labels need GL.
voxmira_add_test(swctoolmenu_tests SOURCES components/swctoolmenu_test.cpp LABELS gl ARCHIVE)
if(TARGET swctoolmenu_tests)
  target_compile_definitions(swctoolmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_MENU_SCRIPTS_DIR="${CMAKE_SOURCE_DIR}/tests/menustates/scripts")
endif()
# Four thousand random panel events on both hands in two fresh copies of
# the program, bounded in time and peak memory, under AddressSanitizer in
# the sanitizer build: nothing escapes, a hand's settings change only
# through their own events, the other hand's never; frames of the touchpad
# between them. The helper graph's calculations run on their worker.
voxmira_add_test(swctoolmenu_fuzz_tests SOURCES components/swctoolmenu_fuzz_test.cpp LABELS gl asan tsan ARCHIVE)
# Three nodes traced by the scripted controller and the preview line to the
# tip, in both eyes of the scripted head set where numpy projects them.
voxmira_add_test(swcpicture_tests SOURCES components/swcpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET swcpicture_tests)
  target_link_libraries(swcpicture_tests PRIVATE voxmira_toolchain_harness)
endif()
