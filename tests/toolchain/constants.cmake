# The controller label tables: Python-written tables against
# scripts/constants_oracle.py, with the label sizes from the text engine's
# FreeType oracle; the whole load with its template and render target from
# a folder of the test's own and the shipped files from data.vf.
voxmira_add_test(controllerconstants_tests SOURCES controllerconstants_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET controllerconstants_tests)
  target_compile_definitions(controllerconstants_tests PRIVATE
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources"
    VOXMIRA_TEXT_ORACLE="${CMAKE_SOURCE_DIR}/tests/vfframework/scripts/text_oracle.py")
endif()
# Cut and flipped copies of the shipped table, each batch in a child with a
# time and memory bound.
voxmira_add_test(controllerconstants_fuzz_tests SOURCES controllerconstants_fuzz_test.cpp LABELS asan slow LAYER ui)
if(TARGET controllerconstants_fuzz_tests)
  target_compile_definitions(controllerconstants_fuzz_tests PRIVATE
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
