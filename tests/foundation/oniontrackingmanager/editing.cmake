# The editing of onion tracking series: what the store holds after each
# operation (Python's LevelDB binding and struct read it back), the write
# rule of demonstrations and sessions, the hash every change publishes
# (hashlib over the encoding Python builds), the handles in the manager's
# scene, and the series added to the store from a file's frame (numpy
# converts the positions). Frames are shown through a project file of
# eight time frames; no GL. Included from this folder's CMakeLists.txt.
voxmira_add_test(oniontracking_editing_tests SOURCES oniontracking_editing_test.cpp LABELS asan LAYER ui)
