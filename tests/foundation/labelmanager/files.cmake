# The label files: exports compared byte for byte with what Python builds
# from the store through LevelDB's binding, imports checked in the store
# against scripts/files_oracle.py's model of the file; the 100 MB line and
# small random files imported in bounded children.
# Included from this folder's CMakeLists.txt.
voxmira_add_test(labelmanager_files_tests SOURCES labelmanager_files_test.cpp LABELS asan LAYER ui)
voxmira_add_test(labelmanager_files_slow_tests SOURCES labelmanager_files_slow_test.cpp LABELS slow asan LAYER room)
