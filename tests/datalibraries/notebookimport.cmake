# The notebook's SQLite database and pictures written by Python's sqlite3
# and PIL (scripts/notebook_fixture.py), the cards read back with plyvel and
# the card record's struct parser: the import's rules, its edge cases, what
# keeps the sources, unsafe and oversized pictures, NULL texts and damaged
# databases.
voxmira_add_test(notebookimport_tests SOURCES notebookimport_test.cpp LABELS asan LAYER room)
# A whole Core started on a home holding the notebook's data lists the
# imported cards through its own card manager.
voxmira_add_test(notebookimport_core_tests SOURCES notebookimport_core_test.cpp LABELS gl ARCHIVE LAYER ui)
