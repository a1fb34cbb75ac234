# Skeleton text and records: Parser::ReadSWCFromFile of a 1,000,000-row SWC
# file against pandas.read_csv of the same file (swc_peer.py), and
# GetAllWithPrefix of 200,000 vertex records against a leveldb::Iterator loop
# over the same keys decoding with memcpy, measured in the same run.
voxmira_add_bench(swc_bench foundation/swc_bench.cpp)
target_compile_definitions(swc_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
