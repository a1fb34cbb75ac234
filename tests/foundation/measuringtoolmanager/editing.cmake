# The measuring tool's edits: the store read back by Python's LevelDB
# binding and struct, lengths and angles against numpy in float32, the
# multiplayer client's sections and items in each of its states, and the
# hover slots across list changes. No GL.
voxmira_add_test(measuringtoolmanager_editing_tests SOURCES measuringtoolmanager_editing_test.cpp LABELS asan LAYER ui)
