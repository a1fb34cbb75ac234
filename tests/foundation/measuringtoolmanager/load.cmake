# Loading the measurements: the older families converted, the lists, labels
# and closing up against scripts/load_oracle.py (LevelDB's Python binding,
# struct, numpy), and every record kind damaged. Included from this folder's
# CMakeLists.txt.
voxmira_add_test(measuringtoolmanager_load_tests SOURCES measuringtoolmanager_load_test.cpp LABELS asan LAYER ui)
voxmira_add_test(measuringtoolmanager_damage_tests SOURCES measuringtoolmanager_damage_test.cpp LABELS asan LAYER ui)
