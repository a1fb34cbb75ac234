# The drone director's hand on a full Core in a turned and moved room: the
# stick's ends and the camera's target against numpy
# (scripts/drone_stick_model.py), following and placing the camera or the
# teleprompter, the release sent to the session, the radial view's press,
# the stick's length with its pulses and limits, the relabelled sections,
# key-frame exports and poses that are no number.
voxmira_add_test(dronedirectorlogic_tests SOURCES components/dronedirectorlogic_test.cpp LABELS gl ARCHIVE LAYER ui)
# Its panel from the shipped DroneDirectorToolMenu.xml over a script library
# written from outside the engine (tests/datalibraries/scripts/
# record_files.py): the list and its selection, a thousand scripts, each
# event's stored variable (config.xml by xml.etree) and the teleprompter or
# camera after it, stored font sizes outside the six, the other hand's
# focus.
voxmira_add_test(dronedirectormenu_tests SOURCES components/dronedirectormenu_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET dronedirectormenu_tests)
  target_compile_definitions(dronedirectormenu_tests PRIVATE
    VOXMIRA_LIBRARY_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/tests/datalibraries/scripts"
    VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
