# AddFile of a 4000 x 3000 RGB PNG against supplemental_library_peer.py
# opening, nearest-resizing and saving it with PIL; ExportSlideShow of a
# 300 MiB folder against the peer writing it stored with zipfile.
voxmira_add_bench(supplementallibrary_bench datalibraries/supplementallibrary_bench.cpp)
target_compile_definitions(supplementallibrary_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
