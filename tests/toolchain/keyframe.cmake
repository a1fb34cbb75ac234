# The key frame tool's hand and tablet screen in a started application over
# a converted 64³ project: key frames placed with the Trigger (head or
# controller pose against scripts/keyframetool_model.py's numpy model, the
# stored record read back, both projects' settings shared), the guards, the
# radial sections, the play head stepped by a held section and scrubbed by
# the wheel, the frame label and the screen against scripts/screen_oracle.py.
voxmira_add_test(keyframetool_tests SOURCES components/keyframetool_test.cpp LABELS gl ARCHIVE)
if(TARGET keyframetool_tests)
  target_compile_definitions(keyframetool_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()

# The key frame tool's timeline panel from the shipped KeyFrameToolMenu.xml
# in a started application over a converted 64³ project: the marks against
# scripts/keyframetimeline_model.py, the buttons, the "360" buttons, the
# events as one table (picks through main-thread jobs, holds, prompts,
# zoom and the placement option in config.xml, the record read with
# python3-plyvel), the guards, the export's refusals, sizes and names.
voxmira_add_test(keyframetimeline_tests SOURCES components/keyframetimeline_test.cpp LABELS gl ARCHIVE)
if(TARGET keyframetimeline_tests)
  target_compile_definitions(keyframetimeline_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()

# The timeline's video export end to end: a flat 1920 x 1080 file read by
# ffprobe (scripts/keyframetimeline_model.py "video"), and a second export
# ended by a second press.
voxmira_add_test(keyframeexport_tests SOURCES components/keyframeexport_test.cpp LABELS gl slow ARCHIVE)

# 10 000 random events on the timeline panel, for the AddressSanitizer
# build; the track, its marks and its record agree afterwards.
voxmira_add_test(keyframetimeline_fuzz_tests SOURCES components/keyframetimeline_fuzz_test.cpp LABELS gl asan ARCHIVE)
