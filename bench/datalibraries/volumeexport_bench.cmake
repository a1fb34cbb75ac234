# ExportProject and UnzipVXGZ of a 512 MiB project against
# volume_export_peer.py (Python's zipfile writing the same files with the
# same methods, and zipfile.extractall) in the same run.
voxmira_add_bench(volumeexport_bench datalibraries/volumeexport_bench.cpp)
target_compile_definitions(volumeexport_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
