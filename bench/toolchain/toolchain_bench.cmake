# The toolchain core against its floors in the same run: loading the shipped
# and a generated 200-tool catalogue against pugixml parsing and walking the
# same bytes, one event through a 12-component tool against a loop of
# std::function calls, and GetComponent against a look-up by class name.
voxmira_add_bench(toolchain_bench toolchain/toolchain_bench.cpp)
target_compile_definitions(toolchain_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
