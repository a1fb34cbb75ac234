# The skeleton tracing tool's hand in a started application with a
# converted project placed in a turned room at scale 2: placing, joining,
# hovering, moving, the helper graph's calculation and its message, path
# previews and the tool destroyed while they run, the Sholl interval and
# the node types. The application needs a GL context; the calculation and
# previews run on their own threads.
voxmira_add_test(swctoollogic_tests SOURCES components/swctoollogic_test.cpp LABELS gl tsan asan ARCHIVE)
# The skeleton tracing tool's controller in a started application: the
# radius dial frame by frame against scripts/swcscene_model.py (numpy over
# wheel_oracle.py), the readout and its billboard, the lock and
# SetRadiusStep. The application needs a GL context.
voxmira_add_test(swctoolscene_tests SOURCES components/swctoolscene_test.cpp LABELS gl ARCHIVE)
