# The attribute query behind "is the shown file missing": existing files,
# folders and links; names missing from existing folders; missing folders,
# paths through files, over-long names, unsearchable folders, the empty path.
voxmira_add_test(fileattributes_tests SOURCES fileattributes_test.cpp LAYER base LABELS asan)
