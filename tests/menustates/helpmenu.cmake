# The help menu on a full Core: the tutorial rows and their presses, the two
# tabs (hidden, unsubscribed, titles and colours), the exit and close
# buttons, both online prompts answered through a stand-in xdg-open first on
# PATH (the address, the HUD's message, a browser that does not start), the
# tutorials played against the presentation and narration stand-ins and
# the notice of one that is not installed; and the drawn menu on view 0
# read back (colours by the menu screen harness, titles by tesseract, bold
# against FreeType's ink in scripts/help_tab_titles.py).
voxmira_add_test(helpmenu_tests SOURCES helpmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET helpmenu_tests)
  target_compile_definitions(helpmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
