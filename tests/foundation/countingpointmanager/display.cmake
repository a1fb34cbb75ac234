# The manager's frame: the vertices handed to the geometry renderer against a
# Python model of the display rules, the picture they make, the result
# panel; and the points written into the mask brick against numpy's scatter.
voxmira_add_test(countingpointmanager_display_tests SOURCES countingpointmanager_display_test.cpp
  LABELS gl ARCHIVE LAYER ui)
voxmira_add_test(countingpointmanager_mask_tests SOURCES countingpointmanager_mask_test.cpp
  LABELS gl ARCHIVE LAYER ui)
