# The drone director's hand on a full Core in a turned and moved room: the
# stick's ends and the camera's target against numpy
# (scripts/drone_stick_model.py), following and placing the camera or the
# teleprompter, the release sent to the session, the radial view's press,
# the stick's length with its pulses and limits, the relabelled sections,
# key-frame exports and poses that are no number.
voxmira_add_test(dronedirectorlogic_tests SOURCES components/dronedirectorlogic_test.cpp LABELS gl ARCHIVE LAYER ui)
