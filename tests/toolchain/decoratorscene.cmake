# The decorator tool's controller scene in a started application over a
# converted 64³ UINT16 project placed in a turned room: the thickness dial
# frame by frame from the flip to both ends of its range behind the touch
# delay, and the model's touchpad and arrow nodes it turns, against
# scripts/decoratorscene_model.py (over scripts/wheel_oracle.py); the arrow
# and the box being placed, the indicator and the selection cross in the
# geometry renderer's lists against the model's numpy geometry, in each
# colour and after a change of scale; a model without the turned nodes,
# tips that are no numbers and no project.
voxmira_add_test(decoratorscene_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/components/decoratorscene_test.cpp
  LABELS gl ARCHIVE)
if(TARGET decoratorscene_tests)
  target_link_libraries(decoratorscene_tests PRIVATE voxmira_toolchain_harness)
endif()
# What a user sees of a placed arrow through the scripted OpenVR runtime:
# its head and shaft in the decoration colour in both eyes where numpy
# projects them, the head wider than the shaft, and the translucent arrow
# shown while it is being placed.
voxmira_add_test(decoratorpicture_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/components/decoratorpicture_test.cpp
  LABELS gl ARCHIVE)
if(TARGET decoratorpicture_tests)
  target_link_libraries(decoratorpicture_tests PRIVATE voxmira_toolchain_harness)
endif()
