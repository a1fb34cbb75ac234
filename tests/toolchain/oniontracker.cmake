# The onion tracker in a started application over a five-point series
# placed at scale 2: placing and dragging with the records read back by
# plyvel (records_oracle.py), "New Track", selecting, recolouring and the
# eraser with its prompt, the dial (its mask flush and sharing), the
# screen against screen_oracle.py, both hands' panels, one time point, the
# prompt after the project closed, a series of a million points.
# GL for the application.
voxmira_add_test(oniontracker_tests SOURCES components/oniontracker_test.cpp LABELS gl ARCHIVE)
if(TARGET oniontracker_tests)
  target_compile_definitions(oniontracker_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_RECORDS_ORACLE="${PROJECT_SOURCE_DIR}/tests/foundation/oniontrackingmanager/scripts/records_oracle.py")
endif()
# The three tools' panels and hands, 10,000 random events each in a child
# program of its own, bounded in time and peak memory, under
# AddressSanitizer in the sanitizer build: nothing escapes, colours and the
# frame skip stay in range, every stored point keeps finite numbers.
voxmira_add_test(timeseriestools_fuzz_tests SOURCES components/timeseriestools_fuzz_test.cpp LABELS gl asan ARCHIVE)
# What a user sees through the scripted OpenVR runtime with the onion
# tracker in hand: four series glowing in their colours at the pixels numpy
# projects the tips to (tools_oracle.py).
voxmira_add_test(oniontrackerpicture_tests SOURCES components/oniontrackerpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET oniontrackerpicture_tests)
  target_link_libraries(oniontrackerpicture_tests PRIVATE voxmira_toolchain_harness)
  target_compile_definitions(oniontrackerpicture_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
    VOXMIRA_CONTROLLER_MODELS_JSON="${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json")
endif()
