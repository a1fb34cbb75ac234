# The decorator tool's hand in a started application with a converted 64³
# project placed in a turned room: arrows and boxes placed with scripted
# clicks, the store read back with plyvel against the numpy model of
# scripts/decorator_model.py (heads, tails and corners in voxel units, the
# radius from the thickness and the scale, the colour); the held second
# press that cancels with its pulse, press-drag-release, the kind switched
# while placing, the selection that keeps what the tip passed until one
# press deletes it, the lost grip release, key-frame capture and refreshes,
# the radial sections (also on a bound attached project), colours from the
# panel, scales and tips that are no numbers, no project.
voxmira_add_test(decorator_tests SOURCES components/decorator_test.cpp LABELS gl ARCHIVE)
# The decorator tool's panel from the shipped DecoratorToolMenu.xml on a
# full Core over converted projects: the colour and kind groups (the
# palette and "AccentSolid" against _ColorVariables.xml read by xml.etree),
# colours and the selection position, the kind and the panel following it,
# clearing every arrow or every box through the prompt (the store read by
# plyvel), the wrist's selection, texts that are no option, no project.
voxmira_add_test(decoratormenu_tests SOURCES components/decoratormenu_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET decoratormenu_tests)
  target_compile_definitions(decoratormenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
