# The ROI tool's hand in a started application with a converted project
# placed in a turned room at scale 2 and the tool in both hands: box
# drawing against the numpy model's clamped tips, the radial sections of
# the three box states, the proximity highlight table, corner drags and the
# other hand's drag, locking, region picks against the model's bricks, new
# masks, deactivation, tips that are no number and 10,000 frames of random
# input on both hands, which the ASan tree runs too. The application needs
# a GL context, hence the gl label.
voxmira_add_test(roitoollogic_tests SOURCES components/roitoollogic_test.cpp LABELS gl asan ARCHIVE)
# The box and its taken corner in the eyes of the scripted OpenVR runtime,
# where numpy's tools_oracle.py projects them; a mask's pixels in the volume
# pass after the colour picker's "Apply", against the hue of numpy's
# colour model (scripts/colorpicker_model.py); supervoxels made from the
# panel in their labels' colours where numpy projects them, and, once
# unlocked, in the mask file's root record (read by mask_oracle.py).
voxmira_add_test(roitoolpicture_tests SOURCES components/roitoolpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET roitoolpicture_tests)
  target_link_libraries(roitoolpicture_tests PRIVATE voxmira_toolchain_harness)
  target_compile_definitions(roitoolpicture_tests PRIVATE VOXMIRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
    VOXMIRA_CONTROLLER_MODELS_JSON="${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json")
endif()
# The tool's mask editing in the same started application: paint records
# decoded by Python's struct against numpy, the probes, the colour peek,
# the surface decision (the store read with plyvel), the tablet screen
# against screen_oracle.py's text model and the brush wheel against
# wheel_oracle.py, and 10,000 frames of random mask-editing input, which
# the ASan tree runs too.
voxmira_add_test(roitoolmasks_tests SOURCES components/roitoolmasks_test.cpp LABELS gl asan ARCHIVE)
if(TARGET roitoolmasks_tests)
  target_compile_definitions(roitoolmasks_tests PRIVATE VOXMIRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
    VOXMIRA_MESH_ORACLE="${CMAKE_SOURCE_DIR}/tests/projectfileio/scripts/mesh_records_oracle.py"
    VOXMIRA_MESH_PROJECT_FIXTURE="${CMAKE_SOURCE_DIR}/tests/foundation/meshes/scripts/mesh_project_fixture.py")
endif()
# The tool's panel from the shipped RoiToolMenu.xml on a full Core over a
# converted project, two hands: the tabs and the list of stored regions
# (written with LevelDB's Python binding through
# tests/projects/scripts/roi_oracle.py) against scripts/roimenu_model.py
# over the menu documents; the General events, deleting after the other
# hand changed the selection, arguments that are no number, no project;
# the Masks tab's stepping, switches (config.xml read with xml.etree) and
# refusals; the list read by tesseract off the drawn panel; the mask colour picker against numpy's model
# (scripts/colorpicker_model.py), its confirmation in the renderer's texel,
# the store and the session, and its square as drawn. The panel's labels
# need a GL context, hence the label; the ASan tree runs the random events.
voxmira_add_test(roitoolmenu_tests SOURCES components/roitoolmenu_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET roitoolmenu_tests)
  target_compile_definitions(roitoolmenu_tests PRIVATE VOXMIRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
    VOXMIRA_TEST_SCRIPTS_DIR="${CMAKE_SOURCE_DIR}/tests/menustates/scripts")
endif()
# The panel's Meshes and Proof tabs on a full Core: the Meshes controls
# against config.xml read with xml.etree and surface creation's stops; the
# proofreading log read back by
# Python's csv module, the logging buttons against the theme (xml.etree),
# the readout with an injected clock, unsafe project names, and the
# division prompt's grid of regions against numpy (LevelDB's Python
# binding). The panel's labels need a GL context, hence the label.
voxmira_add_test(roitooltabs_tests SOURCES components/roitoolmeshes_test.cpp components/roitoolproof_test.cpp
  LABELS gl ARCHIVE LAYER ui)
if(TARGET roitooltabs_tests)
  target_compile_definitions(roitooltabs_tests PRIVATE VOXMIRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
    VOXMIRA_TEST_SCRIPTS_DIR="${CMAKE_SOURCE_DIR}/tests/toolchain/scripts")
endif()
# Surfaces from the panel in a started application over three labelled
# ellipsoids: the surface decision's "Discard" against the store read with
# plyvel, and the saved surfaces exported as OBJ, read by vtkOBJReader,
# against scikit-image's marching cubes (tests/projects/scripts/
# mesh_creation_model.py). Marching runs on the GPU, hence the label.
voxmira_add_test(roitoolsurfaces_tests SOURCES components/roitoolsurfaces_test.cpp LABELS gl ARCHIVE)
if(TARGET roitoolsurfaces_tests)
  target_compile_definitions(roitoolsurfaces_tests PRIVATE VOXMIRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
