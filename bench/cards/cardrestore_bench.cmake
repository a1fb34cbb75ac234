# RestoreState's job for a posed card of a 128³ project against
# OpenProjectByPath's opening of the same project, in the same run (the
# ratio is what applying the card's view adds).
voxmira_add_bench(cardrestore_bench cards/cardrestore_bench.cpp)
target_link_libraries(cardrestore_bench PRIVATE glfw)
target_compile_definitions(cardrestore_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(cardrestore_bench data_vf)
