# The narrator view on a full Core with the world state written as a
# session writes it: the followed user's menu as a paused copy drawn on the
# narrator display (the menu screen harness), its deletion in a task's
# completion (also after the machine is gone, AddressSanitizer), the
# handle, pointer rays and mirrored controllers against numpy
# (scripts/narratormenu_model.py), the tool menu copies against
# Toolchain.xml read by xml.etree, radial menus, the panel mask against the
# script's model, and 10,000 frames of random session values.
voxmira_add_test(narratormenu_tests SOURCES narratormenu_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET narratormenu_tests)
  target_compile_definitions(narratormenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
# The controllers' pose filter ("controllerSmoothing") against
# scipy.spatial.transform.Slerp.
voxmira_add_test(controllersmoothing_tests SOURCES controllersmoothing_test.cpp LAYER gpu)
