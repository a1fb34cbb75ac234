# Component parameters against the C library's number readers.
voxmira_add_test(componentparameter_tests SOURCES componentparameter_test.cpp LABELS asan LAYER ui)
# Damaged, empty, oversized and huge catalogues, and cut and flipped copies
# of the real one.
voxmira_add_test(catalogue_fuzz_tests SOURCES catalogue_fuzz_test.cpp LABELS asan LAYER ui)
if(TARGET catalogue_fuzz_tests)
  target_compile_definitions(catalogue_fuzz_tests PRIVATE
    VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
