# The ray caster tool's hand in a started application with a converted
# project placed in a turned room at scale 2: the hanging box against
# scripts/raycaster_model.py's numpy box over the four lock modes, the
# snapped side, the radial sections' ray length, the Trigger alone, as a
# connected user and as a narrating host, save, reset and no project. The
# application needs a GL context, hence the label.
voxmira_add_test(raycastertoollogic_tests SOURCES components/raycastertoollogic_test.cpp LABELS gl ARCHIVE)
# The ray caster tool's panel from the shipped RayCasterToolMenu.xml on a
# full Core over a converted project: what it shows of the caster against
# scripts/raycaster_model.py's texts, the events as one table with the
# hand each dirties, arguments that are no numbers, the update of the
# dirtied hand, the deletion prompt, the export read by Python's csv, no
# project.
voxmira_add_test(raycastertoolmenu_tests SOURCES components/raycastertoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
# Ten thousand random panel events on each of the ray caster and the
# multivariate data tools, both hands, in fresh copies of the program
# bounded in time and peak memory, under AddressSanitizer in the sanitizer
# build: nothing escapes, and what the panels change stays in range.
voxmira_add_test(raycastermvdmenu_fuzz_tests SOURCES components/raycastermvdmenu_fuzz_test.cpp LABELS gl asan ARCHIVE LAYER ui)
# What a user sees of the ray caster tool through the scripted OpenVR
# runtime: the box's corners in their colours at the pixels the tools'
# oracle projects them to.
voxmira_add_test(raycasterpicture_tests SOURCES components/raycasterpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET raycasterpicture_tests)
  target_link_libraries(raycasterpicture_tests PRIVATE voxmira_toolchain_harness)
endif()
# A cast through the tool end to end: a UINT16 slab phantom converted by
# the voxmira tool, the box released over it, the volume pass casting, the
# panel's histogram and texts, the slab's thickness afterwards, and the
# rays in a frame at numpy's pixels of the lines the sites' oracle models.
voxmira_add_test(raycastercast_gl_tests SOURCES components/raycastercast_gl_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET raycastercast_gl_tests)
  target_compile_definitions(raycastercast_gl_tests PRIVATE VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>"
    VOXMIRA_RAYCASTER_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/tests/raycaster/scripts")
  add_dependencies(raycastercast_gl_tests voxmira)
endif()
