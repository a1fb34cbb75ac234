# The block selector tool on a full Core: sweeps of its hand through K = 8
# and K = 4 projects placed in the room against the Python model of the
# tips and of the block indexing (scripts/blockselector_tool_model.py), the
# pointer's point and cell sphere, the panel from the shipped
# BlockSelectorToolMenu.xml (the level slider, the cell size also in
# config.xml, the channels, texts that are no number, no project), the
# Cellpose-SAM start and its frame-thread job against the model's block
# box, the job without a block, and the TotalSegmentator run (the exported
# TIFF planes read by tifffile against numpy, the script's argument vector
# without a shell, success and failure, the guard that outlives a rebuilt
# panel).
voxmira_add_test(blockselectortool_tests SOURCES components/blockselector_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET blockselectortool_tests)
  target_compile_definitions(blockselectortool_tests PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
# The waits of the model starts: the Cellpose-SAM worker that lets go when
# the shared pool stops and after its time limit, and the head set's
# 5-second wait that starts one run whatever the hands send meanwhile (its
# flag shared between the worker and the frame thread, for TSan).
voxmira_add_test(blockselectortool_wait_tests SOURCES components/blockselector_wait_test.cpp LABELS gl slow tsan ARCHIVE LAYER ui)
if(TARGET blockselectortool_wait_tests)
  target_compile_definitions(blockselectortool_wait_tests PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
