# The settings menu's Audio tab on a full Core: the device lists from the
# selector stand-in (shown names against Python's re in
# scripts/configmenu_audio_names.py, config.xml read by
# scripts/configmenu_config.py), polling and rebuilds frame by frame,
# devices that do not open, rows pressed on the laid-out screen, the level
# bars, volume, test tone and spatial audio, huge and hostile device names,
# and rows leaving the event manager with the menu (AddressSanitizer).
voxmira_add_test(configmenuaudio_tests SOURCES configmenu_audio_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET configmenuaudio_tests)
  target_compile_definitions(configmenuaudio_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
# The drawn Audio tab: titles and device names read by tesseract
# (scripts/configmenu_ocr.py, scripts/read_boxes.py), the lit current row and
# the level bars' heights in pixels read by PIL
# (scripts/configmenu_audio_pixels.py).
voxmira_add_test(configmenuaudiopicture_tests SOURCES configmenu_audio_picture_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET configmenuaudiopicture_tests)
  target_compile_definitions(configmenuaudiopicture_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
