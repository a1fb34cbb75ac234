# The point KD-tree against a numpy brute force, scipy's cKDTree and a
# Python port of its search order (scripts/autocounting_climbing_oracle.py).
voxmira_add_test(pointkdtree_tests SOURCES autocounting/pointkdtree_test.cpp LABELS asan LAYER gpu)
# The CPU climb and the merge of candidates against Python ports of both,
# the overlap weight against a numerical integration, hand-made fixtures
# for peaks, the step limit, groups and progress.
voxmira_add_test(climber_tests SOURCES autocounting/climber_test.cpp LABELS asan LAYER gpu)
# Climbs on several threads of one climber while it merges and its
# progress is read.
voxmira_add_test(climber_threads_tests SOURCES autocounting/climber_threads_test.cpp LABELS asan tsan LAYER gpu)
