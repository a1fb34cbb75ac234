# The label tool's edits: the store read back by Python's LevelDB binding
# and struct with keys formed by "%f" (scripts/editing_oracle.py), the write
# rule of demonstrations, sessions and learning modules, the multiplayer
# client's section and items and the key frame under edit, the nearest
# label through a placement modelled by numpy, and pointers kept across a
# reload or a replay. No GL. Included from this folder's CMakeLists.txt.
voxmira_add_test(labelmanager_editing_tests SOURCES labelmanager_editing_test.cpp LABELS asan LAYER ui)
