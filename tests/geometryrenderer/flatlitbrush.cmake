# The free-hand brush program of data.vf, fed as the stroke drawing feeds it;
# its pictures against a numpy projection and ray cast
# (scripts/flatlitbrush_oracle.py).
voxmira_add_test(flatlitbrush_gl_tests SOURCES flatlitbrush_gl_test.cpp LABELS gl ARCHIVE LAYER gpu)
