# The settings menu's Rendering tab on a full Core: every action as a table
# against config.xml (xml.etree in scripts/configmenu_config.py) and the
# room's state, the steppers' ends and stored values outside their lists,
# the session's packed sky box item and what is sent in states 2 and 3,
# mirror mode, brightness, foveation, the depth hint and the reset.
voxmira_add_test(configmenurendering_tests SOURCES configmenu_rendering_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET configmenurendering_tests)
  target_compile_definitions(configmenurendering_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
# The Rendering tab's interpolation box on a project converted by the built
# host: the nearest picture against the numpy caster, the caches emptied
# before the setting is stored, the filtered picture, and back; the started
# application's desktop picture with the room box and the sky box stepper,
# and the chairs a table mode seats.
voxmira_add_test(configmenurenderingpicture_tests SOURCES configmenu_rendering_picture_test.cpp LABELS gl ARCHIVE)
if(TARGET configmenurenderingpicture_tests)
  target_compile_definitions(configmenurenderingpicture_tests PRIVATE VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>"
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
  add_dependencies(configmenurenderingpicture_tests voxmira)
endif()
