# The teleport: the dashed ray and its floor crossing against
# scripts/teleport_oracle.py (numpy, float32); the component over a session
# core without GL (target, walking area, pulses, colours, press and release
# timing, the move of the world in each head-set mode, demo and mirror
# mode, the tutorial's events), its colours read from the build's data.vf.
voxmira_add_test(teleportarc_tests SOURCES components/teleportarc_test.cpp LABELS asan LAYER ui)
voxmira_add_test(teleportcomponent_tests SOURCES components/teleportcomponent_test.cpp LABELS asan ARCHIVE LAYER ui)
# What a user sees while aiming, through the scripted OpenVR runtime: the
# target cross, the walking area's outline and grid at numpy's pixels, the
# red of a target outside, the green-fading ray pointed up, and the chairs
# of a table taking the target.
voxmira_add_test(teleportpicture_tests SOURCES components/teleportpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET teleportpicture_tests)
  target_link_libraries(teleportpicture_tests PRIVATE voxmira_toolchain_harness)
endif()
