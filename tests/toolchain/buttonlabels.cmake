# The controllers' button labels and icons of the active tool, through the
# whole application over the scripted OpenVR runtime (every family by its
# maker and model strings) and the LibOVR one: the queued billboards,
# leader lines, action quads and icons against scripts/buttonlabels_model.py
# (the shipped table read with ElementTree, numpy placement), the radial
# menu's section names, the teleport rule, labels off and captures, the
# rendered action texture against the FreeType model of the text engine
# (tests/vfframework/scripts/text_oracle.py, fonts.xml), the per-hand
# caches, missing constants and texts too wide for the texture.
voxmira_add_test(buttonlabels_tests SOURCES components/buttonlabels_test.cpp LABELS gl ARCHIVE)
if(TARGET buttonlabels_tests)
  target_link_libraries(buttonlabels_tests PRIVATE voxmira_toolchain_harness)
  target_compile_definitions(buttonlabels_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
