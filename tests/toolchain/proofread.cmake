# The proofread tool in a started application over a placed series with a
# skeleton in proofreading mode: hovering against the numpy model of
# scripts/proofread_model.py, the marker, marking with the proofreading file
# read by Python's json, the move after a leaf checked by numpy
# (swc_import_oracle.py teleport), undo by holding the Touchpad, a tap, the
# tree off, a scale that is no number, tiny skeletons. GL for the
# application.
voxmira_add_test(proofreadtool_tests SOURCES components/proofreadtool_test.cpp LABELS gl ARCHIVE)
if(TARGET proofreadtool_tests)
  target_compile_definitions(proofreadtool_tests PRIVATE
    VOXMIRA_SWC_ORACLE="${PROJECT_SOURCE_DIR}/tests/foundation/swcmanager/scripts/swc_import_oracle.py")
endif()
