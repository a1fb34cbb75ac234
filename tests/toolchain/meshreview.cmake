# The mesh review tool's hand in a started application with a converted
# project placed in a turned room at scale 2 and three surfaces registered:
# painting against the spacing model with the review document read back by
# review_store.py (LevelDB's Python binding, struct, json), strokes and
# undo, the eraser's reach, grading and skipping, the laser against VTK's
# cell locator along numpy's controller ray (scripts/laser_oracle.py) and
# without a hit, a missed release and no project. The application needs a GL context, hence the
# label.
voxmira_add_test(meshreviewtoollogic_tests SOURCES components/meshreviewtoollogic_test.cpp LABELS gl ARCHIVE)
if(TARGET meshreviewtoollogic_tests)
  target_compile_definitions(meshreviewtoollogic_tests PRIVATE
    VOXMIRA_REVIEW_STORE="${PROJECT_SOURCE_DIR}/tests/foundation/meshreviewpointmanager/scripts/review_store.py")
endif()
# The mesh review tool's panel from the shipped MeshReviewToolMenu.xml on a
# full Core over a converted project: the eight colour options, the colour
# argument table, the laser, the label colouring stored in config.xml
# (xml.etree through scripts/countingmenu_model.py), beginning the review
# over another menu, again, while surfaces load and without the project's
# menu, and no project; the tablet screen against the FreeType model of
# scripts/screen_oracle.py; the stored review document (review_store.py)
# loaded, or refused when damaged.
voxmira_add_test(meshreviewtoolmenu_tests SOURCES components/meshreviewtoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET meshreviewtoolmenu_tests)
  # The screen model reads the shipped font list.
  target_compile_definitions(meshreviewtoolmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_REVIEW_STORE="${PROJECT_SOURCE_DIR}/tests/foundation/meshreviewpointmanager/scripts/review_store.py")
endif()
# The panel and the hand, 10,000 random events each in a child program of
# its own, bounded in time and peak memory, under AddressSanitizer in the
# sanitizer build: nothing escapes, the colour stays in the palette, every
# marker keeps finite numbers.
voxmira_add_test(meshreviewtool_fuzz_tests SOURCES components/meshreviewtool_fuzz_test.cpp LABELS gl asan ARCHIVE LAYER ui)
# What a user sees through the scripted OpenVR runtime with the tool in
# hand: the markers in their review colours at the pixels numpy projects
# them to (tools_oracle.py), the eraser's colour and review mode off dark.
voxmira_add_test(meshreviewpicture_tests SOURCES components/meshreviewpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET meshreviewpicture_tests)
  target_link_libraries(meshreviewpicture_tests PRIVATE voxmira_toolchain_harness)
  target_compile_definitions(meshreviewpicture_tests PRIVATE
    VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_CONTROLLER_MODELS_JSON="${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json")
endif()
