# The drawing tool's hand in a started application over converted 64³
# projects placed turned and scaled in a turned room, against the numpy
# model of scripts/drawing_model.py: scripted strokes and the eraser at
# scales 1 and 2 in the "drawings" record as plyvel reads it, the brush
# wheel, the radial sections (undo, redo, clear, swap brush, the colour
# steps of a session or a narration recording), the nodes the session
# receives, the stroke preview and the brush preview; scales and tips that
# are no numbers, a record damaged by another program, no project and the
# icons rewritten for 10,000 frames.
include_guard(GLOBAL)
voxmira_add_test(drawing_tests SOURCES components/drawing_test.cpp LABELS gl ARCHIVE)
# The drawing tool's panel from the shipped DrawingToolMenu.xml on a full
# Core over a converted project: the colour and brush groups of both
# hands, one hand's colour choice re-selecting the other's every frame, the
# brush following the radial menu, no check mark while erasing, no
# project, and arguments that are no option.
voxmira_add_test(drawingmenu_tests SOURCES components/drawingmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
# What a user sees of a stroke, through the scripted OpenVR runtime and the
# whole application: the committed stroke lit in both eyes at the pixels
# numpy projects its nodes to, dark away from it.
voxmira_add_test(drawingpicture_tests SOURCES components/drawingpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET drawingpicture_tests)
  target_link_libraries(drawingpicture_tests PRIVATE voxmira_toolchain_harness)
endif()
