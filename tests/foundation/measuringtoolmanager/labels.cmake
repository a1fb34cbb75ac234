# The labels of the measurements: placed, grabbed, let go, loaded and
# outliving their manager, against the store read by Python's LevelDB
# binding and the placement worked out by numpy. No GL: a current voxel
# project in a session Core gives the model matrix.
voxmira_add_test(measuringtoolmanager_labels_tests SOURCES measuringtoolmanager_labels_test.cpp LABELS asan LAYER ui)
