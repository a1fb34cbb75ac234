# The mesh corrector's geometry on CPU arrays: cuts over a table of
# surfaces and planes checked by scripts/meshsplit_oracle.py against numpy
# and VTK (areas by vtkMassProperties, the positive side by
# vtkClipPolyData), index widths at the 16-bit limit, refused surfaces and
# planes, merges with and without the inputs' own placements, and the part
# names. The merge builds a collider, the GPU side's: hence that layer.
voxmira_add_test(meshsplitmerge_tests SOURCES components/meshsplitmerge_test.cpp LABELS asan LAYER gpu)
# A thousand random surfaces and planes, cut and merged, also under ASan.
voxmira_add_test(meshsplitmerge_fuzz_tests SOURCES components/meshsplitmerge_fuzz_test.cpp LABELS asan LAYER gpu)
# The mesh corrector's controller scene in a started application over a
# placed project, its tool built from the decorator's catalogue entry with
# the corrector's classes: the brush dial frame by frame against
# scripts/meshcorrectorscene_model.py (over wheel_oracle.py), its wrap both
# ways, short and pressed touches, the turned nodes and no project. The
# application needs a GL context, hence the label.
voxmira_add_test(meshcorrectorscene_tests SOURCES components/meshcorrectorscene_test.cpp LABELS gl ARCHIVE)
if(TARGET meshcorrectorscene_tests)
  target_compile_definitions(meshcorrectorscene_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
# The mesh corrector's hand in a started application over a placed project
# with surfaces stored in its meshes folder: the radial sections of each
# mode and from every selected, pending and busy mode as one table, a
# split accepted, rejected and failing to store, a merge and a
# delete, against the set's names and the folder's record files. The
# application needs a GL context, hence the label.
voxmira_add_test(meshcorrectortoollogic_tests SOURCES components/meshcorrectortoollogic_test.cpp components/meshcorrectormodes_test.cpp
  components/meshcorrectorimported_test.cpp components/meshcorrectordrawing_test.cpp LABELS gl ARCHIVE)
# A cut on a worker while the frame thread reads the source's visible flag,
# for ThreadSanitizer.
voxmira_add_test(meshsplitthreads_tests SOURCES components/meshsplitthreads_test.cpp LABELS tsan LAYER gpu)
# A reload of the project's menus between a task's work on the pool and its
# completion at a frame, for a cut, a merge and a delete, while this thread
# reads the mode and the visible flags: the tool stays Busy until the
# completion. GL for the started application; ThreadSanitizer for the reads.
voxmira_add_test(meshcorrectortasks_tests SOURCES components/meshcorrectortasks_test.cpp LABELS gl tsan ARCHIVE)
# What a user sees through the scripted OpenVR runtime with the tool in
# hand: a cut surface's two parts in the palette's first two colours at the
# pixels numpy projects them to (tools_oracle.py), the grey source there
# before, and dark beside it.
voxmira_add_test(meshcorrectorpicture_tests SOURCES components/meshcorrectorpicture_test.cpp LABELS gl ARCHIVE)
if(TARGET meshcorrectorpicture_tests)
  target_link_libraries(meshcorrectorpicture_tests PRIVATE voxmira_toolchain_harness)
  target_compile_definitions(meshcorrectorpicture_tests PRIVATE
    VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources"
    VOXMIRA_CONTROLLER_MODELS_JSON="${CMAKE_BINARY_DIR}/generated/resources/pack/models/controllers/controller_models.json")
endif()
