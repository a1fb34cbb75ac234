# Ten thousand random events for each of the drone director's, the DVID
# slice tool's and the exercise creator's handlers on both hands, in fresh
# copies of the program bounded in time and memory, under AddressSanitizer
# in the sanitizer build.
voxmira_add_test(toolsgroupfuzz_tests SOURCES components/toolsgroupfuzz_test.cpp LABELS gl asan ARCHIVE LAYER ui)
