# The project's box tracker outside any room, over a real project store read
# back by plyvel (scripts/autotracker_store.py): ids, clamps, corner and
# edge drags, voxel units, the locked store, damaged records, frames, the
# drawing and the tracking cycle.
voxmira_add_test(autotracker_tests
  SOURCES autotracker/autotracker_test.cpp
  LABELS asan LAYER gpu)
