# The supplemental library through Python (scripts/supplemental_oracle.py):
# trees and indexes with json, the active list against a model of the tree
# and the index, slides read with PIL against a numpy model of the nearest
# sample, config.xml with xml.etree, the ordering operations and refusals.
voxmira_add_test(supplementallibrary_tests SOURCES supplementallibrary_test.cpp LABELS asan LAYER data)
# Slide-show archives read and forged with zipfile: export, import on a
# second home, damaged archives and hostile indexes.
voxmira_add_test(supplementallibrary_slideshow_tests SOURCES supplementallibrary_slideshow_test.cpp LABELS asan
  LAYER data)
