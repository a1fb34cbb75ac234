# The narrator panel's recordings browser from the shipped
# NarratorToolMenu.xml and its row template on a full Core, over library
# trees written by scripts/narrator_model.py (narrations through
# narration_file.py's struct layout, the indices with json), against that
# script's model of the rows (kind, kept children, action, argument, label,
# top, highlight), the scroll length and the highlight left. The panel's
# labels need a GL context, hence the label.
voxmira_add_test(narratorlist_tests SOURCES components/narratorlist_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET narratorlist_tests)
  target_compile_definitions(narratorlist_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
# The tool's hand on a full Core: the radial sections of each player state
# against the table of what each offers, confirm's one re-install of the
# radial root, the recording's name rule (and a project named "../x"), the
# transport actions, fast forward, the podium preview's slides over two PNG
# slides, and the meter, readout and light against numpy
# (scripts/narrator_drawing.py). The Core needs a GL context.
voxmira_add_test(narratortoollogic_tests SOURCES components/narratortoollogic_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET narratortoollogic_tests)
  target_compile_definitions(narratortoollogic_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
# The tool's panel on a full Core with two hands: the buttons, labels and
# state line per player state and highlighted kind (one table), the volume
# (config.xml read with xml.etree), deleting (the folder and the index read
# back by tests/datalibraries/scripts/narration_library_oracle.py) and
# renaming inside a sub-folder, taken and empty names, late answers, folder
# events naming no folder or the library's outside, restoring, video and
# the record button's end of a video capture; a recording made from the
# hand, stopped and saved (its header read by narration_file.py), Cut on a
# paused narration, fast forward held over a playing one, and the paused
# panel read by tesseract (tests/menustates/scripts/menu_screen.py). The
# labels need GL.
voxmira_add_test(narratortoolmenu_tests SOURCES components/narratortoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET narratortoolmenu_tests)
  target_compile_definitions(narratortoolmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_DATALIBRARY_SCRIPTS="${PROJECT_SOURCE_DIR}/tests/datalibraries/scripts")
endif()
# Ten thousand random panel events on both hands in two fresh copies of the
# program, bounded in time and peak memory, under AddressSanitizer in the
# sanitizer build: nothing escapes, nothing outside the library changes,
# the stored volume stays from 0 to 4.
voxmira_add_test(narratormenu_fuzz_tests SOURCES components/narratormenu_fuzz_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET narratormenu_fuzz_tests)
  target_compile_definitions(narratormenu_fuzz_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
