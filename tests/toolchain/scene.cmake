# The application's tools over the scripted head-set runtimes, for every
# test of a tool that a user drives with controllers: support/toolharness
# (the application in a head-set mode, frames run one at a time, each
# eye's target read back with the runtime's haptic pulses). Programs link
# voxmira_toolchain_harness and carry the labels gl and ARCHIVE.
# Built only for the programs that link it.
add_library(voxmira_toolchain_harness STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/support/toolharness.cpp)
target_link_libraries(voxmira_toolchain_harness PUBLIC voxmira_shell voxmira_gl_test_support GTest::gtest
  ${CMAKE_DL_LIBS})
target_include_directories(voxmira_toolchain_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(voxmira_toolchain_harness PRIVATE
  VOXMIRA_TOOLCHAIN_SCRIPTS_DIR="${CMAKE_CURRENT_LIST_DIR}/scripts"
  VOXMIRA_PYTHON="${Python3_EXECUTABLE}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_FAKE_OPENVR_LIBRARY="$<TARGET_FILE:voxmira_fake_openvr>"
  VOXMIRA_FAKE_LIBOVR_LIBRARY="$<TARGET_FILE:voxmira_fake_libovr>")
add_dependencies(voxmira_toolchain_harness voxmira_fake_openvr voxmira_fake_libovr data_vf)

# The controller model scene of every tool: the model of each controller
# family and hand, its moving parts, the touch marker and the highlight
# pass, in the eye pixels against a numpy model; bad catalogue parameters,
# model files and poses.
voxmira_add_test(defaulttoolscene_tests SOURCES defaulttoolscene_test.cpp LABELS gl ARCHIVE)
if(TARGET defaulttoolscene_tests)
  target_link_libraries(defaulttoolscene_tests PRIVATE voxmira_toolchain_harness)
  # The shipped controller models' description, written by the build with
  # the models themselves.
  set(controller_models_json ${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json)
  target_compile_definitions(defaulttoolscene_tests PRIVATE
    VOXMIRA_CONTROLLER_MODELS_JSON="${controller_models_json}")
endif()

# The toolchain driven through the scripted runtimes: slots at the first
# controller, tool cycling with its haptic pulse (OpenVR) or vibration
# (LibOVR), the short grip press of controllers without an A button, and
# the tools drawn in the eye.
voxmira_add_test(toolchainruntime_tests SOURCES toolchainruntime_test.cpp LABELS gl ARCHIVE)
if(TARGET toolchainruntime_tests)
  target_link_libraries(toolchainruntime_tests PRIVATE voxmira_toolchain_harness)
endif()
