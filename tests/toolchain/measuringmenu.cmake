# The measuring tool's panel from the shipped MeasuringToolMenu.xml on a
# full Core over a converted project: the check boxes from the settings
# and the shared mode, an option ticked on one hand stored in config.xml
# (xml.etree, scripts/countingmenu_model.py's "config") and shown again on
# the other hand only, the mode's flip, the four prompts with "Cancel" and
# "Delete" (the store read back by a fresh load), a "Delete" after its tool
# or project went, names that are not the panel's, and no project.
voxmira_add_test(measuringtoolmenu_tests SOURCES components/measuringtoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
# Ten thousand random panel events on both hands in two fresh copies of the
# program, bounded in time and peak memory, under AddressSanitizer in the
# sanitizer build: nothing escapes, only the option events change the
# configuration; frames at poses that are no number between them.
voxmira_add_test(measuringmenu_fuzz_tests SOURCES components/measuringmenu_fuzz_test.cpp LABELS gl asan ARCHIVE LAYER ui)
