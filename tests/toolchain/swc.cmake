# The skeleton tracing tool's hand in a started application with a
# converted project placed in a turned room at scale 2: placing, joining,
# hovering, moving, the helper graph's calculation and its message, path
# previews and the tool destroyed while they run, the Sholl interval,
# readout and report, the node types, the skeleton read back from the store
# with plyvel, 100,000 counting points, and 500 random sessions against a
# Python model of the tool's tables. The application needs a GL context;
# the calculation and previews run on their own threads.
voxmira_add_test(swctoollogic_tests SOURCES components/swctoollogic_test.cpp LABELS gl tsan asan ARCHIVE)
# Three nodes traced by the scripted controller and the preview line to the
# tip, in both eyes of the scripted head set where numpy projects them.
voxmira_add_test(swcpicture_tests SOURCES components/swcpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET swcpicture_tests)
  target_link_libraries(swcpicture_tests PRIVATE voxmira_toolchain_harness)
endif()
