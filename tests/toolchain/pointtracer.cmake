# The point tracer in a started application over a five-point series placed
# at scale 2: points placed and erased with the record read back by plyvel
# (traces_oracle.py), radial section 1, the panel's colour arguments, the
# neighbours' dashed lines and the jog wheel against the numpy model of
# scripts/pointtracer_model.py, the tablet screen against screen_oracle.py,
# one time point. The application needs a GL context, hence the label.
voxmira_add_test(pointtracer_tests SOURCES components/pointtracer_test.cpp LABELS gl ARCHIVE)
if(TARGET pointtracer_tests)
  target_compile_definitions(pointtracer_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_TRACES_ORACLE="${PROJECT_SOURCE_DIR}/tests/foundation/pointtracemanager/scripts/traces_oracle.py")
endif()
# What a user sees through the scripted OpenVR runtime with the tracer in
# hand: the placed trace points glowing in their colours at the pixels
# numpy projects the tips to (tools_oracle.py).
voxmira_add_test(pointtracerpicture_tests SOURCES components/pointtracerpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET pointtracerpicture_tests)
  target_link_libraries(pointtracerpicture_tests PRIVATE voxmira_toolchain_harness)
  target_compile_definitions(pointtracerpicture_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
    VOXMIRA_CONTROLLER_MODELS_JSON="${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json")
endif()
