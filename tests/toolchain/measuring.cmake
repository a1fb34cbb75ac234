# The measuring tool's hand in a started application with a converted
# project placed in a turned room at scale 2: releases in both modes with
# and without line segments and cut planes, the store read back by
# LevelDB's Python binding against scripts/measuring_model.py's numpy tips
# (voxel units); the preview against the same model over update_oracle.py's
# two-tone lines; the three screens against scripts/screen_oracle.py; a
# drag and its publications, a drag that loses its point to a delete, the
# grip's delete, tips that are no number, the radial sections and no
# project. The application needs a GL context, hence the label.
voxmira_add_test(measuringtoollogic_tests SOURCES components/measuringtoollogic_test.cpp LABELS gl ARCHIVE)
if(TARGET measuringtoollogic_tests)
  target_compile_definitions(measuringtoollogic_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
# What a user sees of it through the scripted OpenVR runtime: the tablet
# screen on the controller's "display" (scripts/screen_oracle.py) and a
# stored distance's label at the pixel numpy projects it to.
voxmira_add_test(measuringpicture_tests SOURCES components/measuringpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET measuringpicture_tests)
  target_link_libraries(measuringpicture_tests PRIVATE voxmira_toolchain_harness)
  target_compile_definitions(measuringpicture_tests PRIVATE
    VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_CONTROLLER_MODELS_JSON="${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json")
endif()
