# The skeleton tool's patch analysis over images handed to it, against the
# numpy port scripts/patch_model.py: the rule's cases and 500 random
# patches. No GL.
voxmira_add_test(swcpatch_tests SOURCES components/swcpatch_test.cpp)
