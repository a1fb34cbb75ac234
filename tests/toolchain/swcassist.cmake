# The skeleton tool's patch analysis over images handed to it, against the
# numpy port scripts/patch_model.py: the rule's cases and 500 random
# patches. No GL.
voxmira_add_test(swcpatch_tests SOURCES components/swcpatch_test.cpp LABELS asan)
# Assisted tracing in a started application over a converted 64³ project
# holding a bright tube: the patch read back against numpy's slice
# (scripts/cutplanepicture_model.py), its corners and the frame buffer
# bindings, the snap onto the tube's axis and the radius, the placed node,
# the wheel's radius back; the read-back of each channel value, a patch
# buffer of another size and patch sizes of no positive number, a project
# without the slice render; a thousand random events and frames in child
# runs.
voxmira_add_test(swctoolassist_tests SOURCES components/swctoolassist_test.cpp LABELS gl asan ARCHIVE)
# What the eye sees of the patch through the scripted OpenVR runtime: the
# tubes where numpy projects the patch's corners, nothing changed outside.
voxmira_add_test(swctoolassistpicture_tests SOURCES components/swctoolassistpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET swctoolassistpicture_tests)
  target_link_libraries(swctoolassistpicture_tests PRIVATE voxmira_toolchain_harness)
endif()
