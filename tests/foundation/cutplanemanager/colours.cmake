# The cut-plane colours against scripts/colours_oracle.py (LevelDB's Python
# binding and struct, the default colours written out there): the defaults,
# deleting planes against the oracle's list model, the list a project saves
# and a new manager reads back, short, long, damaged and lying records (the
# record cut at every byte). Included from this folder's CMakeLists.txt.
voxmira_add_test(cutplanemanager_tests SOURCES cutplanemanager_test.cpp LABELS asan LAYER ui)
# With GL: a project opened from its file shows the defaults, saves its
# reordered list and shows it again when opened anew; a short or damaged
# stored list as it opens.
voxmira_add_test(cutplanemanager_project_tests SOURCES cutplanemanager_project_test.cpp LABELS gl asan ARCHIVE LAYER ui)
