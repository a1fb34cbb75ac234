# The counting tool's three-tab panel from the shipped CountingToolMenu.xml
# on a full Core over converted projects: its elements and radio groups per
# channel count, the tabs' colours against _ColorVariables.xml read by
# xml.etree, the kernel in voxel diagonals and in config.xml against the
# float32 model (scripts/countingmenu_model.py), the proofreading stride
# over a grid of known regions and stored sessions of strides out of range
# (written with plyvel), the hands' panels rebuilt for each other, deleting
# every point through the prompt (the store read by plyvel), the automatic
# points' colour under the grip, the region from the points, no project,
# and texts that are no option.
voxmira_add_test(countingtoolmenu_tests SOURCES components/countingtoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET countingtoolmenu_tests)
  target_compile_definitions(countingtoolmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
