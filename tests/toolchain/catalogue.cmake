# The shipped tool catalogue against the class registry's names and the
# built resource archive (its icons and itself packed at the top), with the
# tools' input dispatch replayed on the events whose order matters; then the
# checker on copies of the catalogue with one fault each, and the icons read
# back from the archive. data.vf is built by the default target (data_vf is
# part of all), which a build runs before its tests.
set(catalogue_scripts ${CMAKE_CURRENT_LIST_DIR}/scripts)
set(catalogue_arguments ${CMAKE_SOURCE_DIR}/resources/Toolchain.xml ${catalogue_scripts}/registered_classes.txt
  ${CMAKE_BINARY_DIR}/data.vf)
add_test(NAME ToolCatalogue.ShippedCatalogueChecksOut
  COMMAND ${Python3_EXECUTABLE} ${catalogue_scripts}/check_catalogue.py ${catalogue_arguments}
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY} --packed)
add_test(NAME ToolCatalogue.CheckerReportsEachFault
  COMMAND ${Python3_EXECUTABLE} ${catalogue_scripts}/check_catalogue_test.py ${catalogue_arguments}
    ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
