# What a user sees of the counting and coordinate tools, through the
# scripted OpenVR runtime and the whole application: the tablet screens
# read back against the FreeType model of the text engine
# (scripts/screen_oracle.py over tests/vfframework/scripts/text_oracle.py,
# fonts.xml read by the oracle), the controller's display quad in the eye,
# the coordinate tool's readout and crosshair against numpy, and the
# counting points in the eye where numpy projects them.
set(_screens_models_json ${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json)
foreach(_screens_test tabletscreen coordinatetool countingpicture)
  voxmira_add_test(${_screens_test}_tests SOURCES components/${_screens_test}_test.cpp LABELS gl ARCHIVE)
  if(TARGET ${_screens_test}_tests)
    target_link_libraries(${_screens_test}_tests PRIVATE voxmira_toolchain_harness)
    target_compile_definitions(${_screens_test}_tests PRIVATE
      VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
      VOXMIRA_CONTROLLER_MODELS_JSON="${_screens_models_json}")
  endif()
endforeach()
