# Library projects packed into one archive (read back by Python's zipfile
# and Debian's unzip through scripts/volumeexport_oracle.py), with the
# room's progress bar, cancelling and refusals; archives unpacked, and
# projects renamed with every member file (the records checked with plyvel).
# Projects are converted by the built command-line host.
voxmira_add_test(volumeexport_tests SOURCES volumeexport_test.cpp LABELS tsan LAYER room)
if(TARGET volumeexport_tests)
  target_compile_definitions(volumeexport_tests PRIVATE
    VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>"
    VOXMIRA_IMS_WRITER_DIR="${CMAKE_SOURCE_DIR}/tests/foundation/voxels/scripts")
  add_dependencies(volumeexport_tests voxmira)
endif()
# Cut and damaged archives unpacked: refused with a line, nothing outside
# the folder, no partial file.
voxmira_add_test(volumeexport_damaged_tests SOURCES volumeexport_damaged_test.cpp LABELS asan LAYER room)
if(TARGET volumeexport_damaged_tests)
  target_compile_definitions(volumeexport_damaged_tests PRIVATE VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>")
  add_dependencies(volumeexport_damaged_tests voxmira)
endif()
