# The counting points' CSV, JSON and Vaa3D files against Python's csv, json
# and LevelDB binding and numpy's float32 frames (scripts/files_oracle.py),
# and the same files cut at 1,000 places each, imported in bounded children.
voxmira_add_test(countingpointmanager_files_tests SOURCES countingpointmanager_files_test.cpp LABELS asan LAYER ui)
voxmira_add_test(countingpointmanager_files_fuzz_tests SOURCES countingpointmanager_files_fuzz_test.cpp
  LABELS slow asan LAYER data)
