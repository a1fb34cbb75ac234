# The onion tracking records and their load against scripts/records_oracle.py
# (LevelDB's Python binding, struct, numpy and hashlib): ids from the keys,
# the move of the older family, the handles, the write rule with its
# publishing, and damaged, lying and odd records. Included from this
# folder's CMakeLists.txt.
voxmira_add_test(oniontracking_records_tests SOURCES oniontracking_records_test.cpp LABELS asan LAYER ui)
# The named colours of the series: the lookups by name, value and index.
voxmira_add_test(oniontracking_palette_tests SOURCES oniontracking_palette_test.cpp LABELS asan LAYER data)
