# The tool selection menu on a Core with the real screen, opened from the
# navigation bar over a 20-tool catalogue: the grid against
# scripts/toolselection_grid.py (xml.etree reads the template), icons,
# the frame's colours and hand labels, presses of either pointer with the
# toolbars following, closing and reopening, unknown actions, missing
# icons, menus popped and deleted (AddressSanitizer), and the drawn menu's
# tool names read by tesseract.
voxmira_add_test(toolselection_tests SOURCES toolselection_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET toolselection_tests)
  target_compile_definitions(toolselection_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
# The same menu in the real window: the navigation bar's "Tools" button and
# then a tool clicked by xdotool at a numpy projection of its centre.
voxmira_add_test(toolselectionwindow_tests SOURCES toolselection_window_test.cpp LABELS gl ARCHIVE)
voxmira_test_own_x_server(toolselectionwindow_tests)
