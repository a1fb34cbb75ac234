# The point trace files: CSV and JSON exports read back with Python's csv
# and json modules against the traces Python reads from the store (LevelDB's
# binding, struct) in numpy's float32 frames, imports checked in the store
# against scripts/files_oracle.py's model of the file, refused files, fields
# and documents with their lines and the store byte for byte as it was, and
# the round trip in each of the four frames. Included from this folder's
# CMakeLists.txt.
voxmira_add_test(pointtrace_files_tests SOURCES pointtrace_files_test.cpp LABELS asan LAYER data)
