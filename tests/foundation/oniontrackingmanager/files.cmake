# The tracking series' CSV files: exports read back with Python's csv module
# against the series Python reads from the store (LevelDB's binding, struct)
# in numpy's float32 frames, imports checked in the store against
# scripts/files_oracle.py's model of the file, refused files, fields and
# 10 MB lines with their lines and the store untouched.
voxmira_add_test(oniontracking_files_tests SOURCES oniontracking_files_test.cpp LABELS asan LAYER ui)
