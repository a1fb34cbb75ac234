# The cut plane tool's controller scene in a started application over a
# converted 64³ UINT16 project placed in a turned room: touches with slab
# clipping on and off for either hand, the finger lifted after slab
# clipping was switched off, the wheel's indices frame by frame against
# scripts/wheel_oracle.py and the slab width each step across the wrap
# leaves in config.xml; the raw data patch read back against the slice of
# docs/raymodel.md (scripts/cutplanepicture_model.py), its three corners,
# its texture and the frame buffer bindings, directly and beside a held
# trigger; no project.
voxmira_add_test(cutplanescene_tests SOURCES components/cutplanescene_test.cpp LABELS gl ARCHIVE)
# What a user sees of a cut through the scripted OpenVR runtime: the volume
# pass after the cut against the numpy caster with numpy's plane, changed
# only on the clipped side, and the dashed outline in the slot's colour at
# numpy's dashes in both eyes.
voxmira_add_test(cutplanepicture_tests SOURCES components/cutplanepicture_test.cpp LABELS gl ARCHIVE)
if(TARGET cutplanepicture_tests)
  target_link_libraries(cutplanepicture_tests PRIVATE voxmira_toolchain_harness)
endif()
