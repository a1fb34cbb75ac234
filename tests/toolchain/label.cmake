# The label tool's hand in a started application over a converted project
# placed in a turned room at scale 2 with three stored label texts:
# placements against scripts/label_model.py and the store read back by
# LevelDB's Python binding, size steps, drags, the Grip's delete, a drag
# whose label is deleted under it, the ring against wheel_oracle.py, the
# dictation, learning modules, each frame's drawing and scale 0. The
# application needs a GL context, hence the label.
voxmira_add_test(labeltoollogic_tests SOURCES components/labeltoollogic_test.cpp LABELS gl ARCHIVE)
# The label tool's panel from the shipped LabelToolMenu.xml on a full Core:
# the cut rows against the text engine's FreeType model (text_oracle.py), the highlight on both
# hands, the prompts, refused arguments, a delete after the list changed,
# the show option with and without a project, and torch mode.
voxmira_add_test(labeltoolmenu_tests SOURCES components/labeltoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET labeltoolmenu_tests)
  target_compile_definitions(labeltoolmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_TEXT_ORACLE="${PROJECT_SOURCE_DIR}/tests/vfframework/scripts/text_oracle.py")
endif()
# Each of the tool's hand and panel fed 10,000 random events (poses that
# are no number, arguments that are no row), also under ASan.
voxmira_add_test(labeltoolevents_tests SOURCES components/labeltoolevents_test.cpp LABELS gl asan ARCHIVE LAYER ui)
# A placed label's board in both eyes where numpy projects the tip,
# through the scripted OpenVR runtime and the whole application.
voxmira_add_test(labelpicture_tests SOURCES components/labelpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET labelpicture_tests)
  target_link_libraries(labelpicture_tests PRIVATE voxmira_toolchain_harness)
  target_compile_definitions(labelpicture_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
    VOXMIRA_CONTROLLER_MODELS_JSON="${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json")
endif()
