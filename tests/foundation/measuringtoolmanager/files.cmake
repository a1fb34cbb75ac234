# The measurement files: exports read by Python's csv and json against
# numpy's float32 frames, imports of files that csv.writer and json.dump
# wrote checked in the store through LevelDB's Python binding
# (scripts/files_measurements.py), bad input, a decimal-comma locale; and
# the same files cut at 1,000 places each, imported in bounded children.
# Included from this folder's CMakeLists.txt.
voxmira_add_test(measuringtoolmanager_files_tests SOURCES measuringtoolmanager_files_test.cpp LABELS asan LAYER ui)
voxmira_add_test(measuringtoolmanager_files_fuzz_tests SOURCES measuringtoolmanager_files_fuzz_test.cpp
  LABELS slow asan LAYER data)
