# The measuring tool's panel from the shipped MeasuringToolMenu.xml on a
# full Core over a converted project: the check boxes from the settings
# and the shared mode, an option ticked on one hand stored in config.xml
# (xml.etree, scripts/countingmenu_model.py's "config") and shown again on
# the other hand only, the mode's flip, the four prompts with "Cancel" and
# "Delete" (the store read back by a fresh load), a "Delete" after its tool
# or project went, names that are not the panel's, and no project.
voxmira_add_test(measuringtoolmenu_tests SOURCES components/measuringtoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
