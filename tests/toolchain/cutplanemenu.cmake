# The cut plane tool's two-tab panel from the shipped CutPlaneToolMenu.xml
# and CutPlaneItemTemplate.xml on a full Core over converted projects,
# against scripts/cutplanemenu_model.py: the elements and their actions,
# the tabs' colours against _ColorVariables.xml read by xml.etree and which
# events each tab takes, the settings in config.xml (xml.etree), the slab
# width in the project's range with its unit, the angle offset in whole
# degrees, the list of cuts, deleting cuts (also with an attached project
# current), the head slab, a session's shared cut-meshes value, one hand's
# change refilling the other's page, bad arguments, no project and a
# missing item template.
voxmira_add_test(cutplanemenu_tests SOURCES components/cutplanemenu_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET cutplanemenu_tests)
  target_compile_definitions(cutplanemenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
