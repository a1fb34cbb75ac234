# The voice recorder tool's hand and panel on a full Core with both hands:
# the radial section per recorder state, the meter and dot against numpy
# (scripts/voicerecorder_model.py), the buttons, state line, refused stop,
# per-hand refresh and list items, folders of many, long and undecodable
# names, two seconds of a scripted microphone read back by mutagen, and the
# panel read by tesseract (tests/menustates/scripts/menu_screen.py). The
# Core needs a GL context.
voxmira_add_test(voicerecordertool_tests SOURCES components/voicerecordertool_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET voicerecordertool_tests)
  target_compile_definitions(voicerecordertool_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
# Ten thousand random events and frames on both hands in two fresh copies
# of the program, bounded in time and peak memory, under AddressSanitizer
# in the sanitizer build: nothing escapes, the bars stay within 0.1, files
# appear only in the recorder's folder.
voxmira_add_test(voicerecorder_fuzz_tests SOURCES components/voicerecorder_fuzz_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET voicerecorder_fuzz_tests)
  target_compile_definitions(voicerecorder_fuzz_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
