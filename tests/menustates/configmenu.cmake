# The settings menu on a full Core: the tabs, their rebuilds and the lent
# lists (AddressSanitizer), unknown actions, the reset prompt with
# config.xml against DefaultVarConfig.xml (xml.etree in
# scripts/configmenu_config.py), and the General tab's controls, scale bar,
# colours, microphone name and meter, avatar labels and modes.
voxmira_add_test(configmenu_tests SOURCES configmenu_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET configmenu_tests)
  target_compile_definitions(configmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
# The Video and Controller tabs: the capture steppers as tables, the lock
# while capturing, bad sizes, the resets and every controller setting, with
# config.xml read by Python.
voxmira_add_test(configmenutabs_tests SOURCES configmenu_tabs_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET configmenutabs_tests)
  target_compile_definitions(configmenutabs_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
# The drawn tabs and the reset question read back by tesseract
# (scripts/configmenu_ocr.py).
voxmira_add_test(configmenupicture_tests SOURCES configmenu_picture_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET configmenupicture_tests)
  target_compile_definitions(configmenupicture_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
# The menu's documents take every colour from the theme (xml.etree in
# scripts/theme_colours.py).
add_test(NAME ConfigMenuTemplates.ThemeColoursOnly
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/theme_colours.py
    ${CMAKE_SOURCE_DIR}/resources/Menus/_ColorVariables.xml
    ${CMAKE_SOURCE_DIR}/resources/Menus/ConfigMenu.xml ${CMAKE_SOURCE_DIR}/resources/Menus/ConfigMenu_General.xml
    ${CMAKE_SOURCE_DIR}/resources/Menus/ConfigMenu_Octree.xml ${CMAKE_SOURCE_DIR}/resources/Menus/ConfigMenu_VideoCapture.xml
    ${CMAKE_SOURCE_DIR}/resources/Menus/ConfigMenu_Audio.xml ${CMAKE_SOURCE_DIR}/resources/Menus/ConfigMenu_Controller.xml
    ${CMAKE_SOURCE_DIR}/resources/Menus/AudioInputListItem.xml ${CMAKE_SOURCE_DIR}/resources/Menus/AudioOutputListItem.xml)
set_tests_properties(ConfigMenuTemplates.ThemeColoursOnly PROPERTIES FAIL_REGULAR_EXPRESSION "FAIL")
