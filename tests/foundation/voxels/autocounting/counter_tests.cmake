# The automatic counter. Tiling, node search and the parent step against
# the float32 model of scripts/autocounting_counter_oracle.py, and a run
# without tiles (no GL).
voxmira_add_test(autocounter_model_tests
  SOURCES autocounting/autocounter_model_test.cpp
  LABELS asan LAYER room)
# Whole counts over Python-written blob projects streamed into a real
# octree driver: the centres found within a voxel (cubic and anisotropic
# voxels, both run modes), a region whose tiles start inside bricks,
# objects cut by brick boundaries, the progress and completion lines of an
# asynchronous run, and the pyramid level the tiles are read from.
voxmira_add_test(autocounter_run_tests
  SOURCES autocounting/autocounter_run_test.cpp
  LABELS gl ARCHIVE LAYER room)
# A counter dropped at each stage of an asynchronous run, and the frame
# thread reading progress and points while the workers climb and merge
# (ASan and TSan: the counter's last owner may be a worker).
voxmira_add_test(autocounter_reset_tests
  SOURCES autocounting/autocounter_reset_test.cpp
  LABELS gl asan tsan ARCHIVE LAYER room)
# Counting started from a project opened by path in the application: the
# render's threshold, the progress bar, the climbing view, one counter at a
# time, a refused channel, and the two run modes' points.
voxmira_add_test(autocounter_project_tests
  SOURCES autocounting/autocounter_project_test.cpp
  LABELS gl ARCHIVE)
