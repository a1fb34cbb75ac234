# The counting tile's GPU filters and the GPU climber on a real GL context,
# against scripts/autocounting_filters_oracle.py (scipy.ndimage models of
# docs/autocounting.md) and against the CPU climber on the same maps.
voxmira_add_test(countingfilters_tests
  SOURCES autocounting/separableconv_test.cpp autocounting/distancefield_test.cpp autocounting/climbongpu_test.cpp
  LABELS gl LAYER gpu ARCHIVE)
