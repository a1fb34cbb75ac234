# GetProjectCards of one project among 10,000 cards of 100 projects against
# card_store_peer.py walking the same prefix of a copy of the database with
# plyvel and struct, in the same run.
voxmira_add_bench(cardstore_bench cards/cardstore_bench.cpp)
target_compile_definitions(cardstore_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
# The notebook import of 1,000 cards with 640 x 480 pictures against
# notebook_import_peer.py doing the same with sqlite3, PIL and plyvel on
# the same files, in the same run.
voxmira_add_bench(notebookimport_bench cards/notebookimport_bench.cpp)
target_compile_definitions(notebookimport_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
