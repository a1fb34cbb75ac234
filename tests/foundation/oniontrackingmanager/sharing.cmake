# The series shared with a session: the published hash against Python's
# hashlib over Python's packing of the same series, the hash and series
# items and world-state sections in each client state decoded by Python,
# the take-over over scripted frames of a voxel project (the store read
# back through Python's LevelDB binding), the new handles' places against a
# Python model, and damaged sections and hash fields
# (scripts/sharing_oracle.py). No GL.
voxmira_add_test(oniontracking_sharing_tests SOURCES oniontracking_sharing_test.cpp LABELS asan LAYER ui)
