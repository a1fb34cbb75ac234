# The multiple-choice menu on a full Core, pushed and filled as a learning
# module's exercise does: the items as filled (letters past "Z", arguments,
# pitch), the layout by wrapped text against scripts/multiplechoicemenu_layout.py
# (python3-freetype's model of the text engine's wrap, widths from the
# templates read by xml.etree), a question refilled into a menu already
# shown, choosing and submitting, the submit button's state and colours,
# and the drawn menu read back (colours by the menu screen harness, the
# question's number and the answers by tesseract).
voxmira_add_test(multiplechoicemenu_tests SOURCES multiplechoicemenu_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET multiplechoicemenu_tests)
  target_compile_definitions(multiplechoicemenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
