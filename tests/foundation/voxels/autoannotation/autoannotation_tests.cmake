# The analyses run in the embedded interpreter, over the tests' Python home
# of stand-in modules (support/pythonhome.h). The speech runner's worker
# and its callers cross threads (label tsan).
voxmira_add_test(whisperrunner_tests SOURCES autoannotation/whisperrunner_test.cpp LABELS asan tsan LAYER gpu)
voxmira_add_test(ctscanorgansegmenter_tests SOURCES autoannotation/ctscanorgansegmenter_test.cpp LABELS asan
  LAYER gpu)
