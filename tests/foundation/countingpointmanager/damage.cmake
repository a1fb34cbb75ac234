# Damaged counting records and world-state sections, against the fixtures
# and the store model of scripts/damage_records.py (struct, LevelDB's
# Python binding). Included from this folder's CMakeLists.txt.
voxmira_add_test(countingpoint_damage_tests SOURCES countingpoint_damage_test.cpp LABELS asan LAYER ui)
