# The label records and their load against scripts/records_oracle.py
# (LevelDB's Python binding, struct, Python's "%f" and numpy): the placed
# label's key and value, the conversion of older records, damaged records
# and lying text lengths, LoadLabels and the choice of the current label.
# Included from this folder's CMakeLists.txt.
voxmira_add_test(labelmanager_records_tests SOURCES labelmanager_records_test.cpp LABELS asan LAYER ui)
