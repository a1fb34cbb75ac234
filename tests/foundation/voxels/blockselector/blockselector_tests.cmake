# The block selection of the cell finder on a project outside any room: its
# node ids, levels and outlines against scripts/blockselector_oracle.py, and
# the project files it cannot follow.
voxmira_add_test(blockselector_tests
  SOURCES blockselector/blockselector_test.cpp
  LABELS asan LAYER ui)
