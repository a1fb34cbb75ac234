# The mesh corrector's geometry on CPU arrays: cuts over a table of
# surfaces and planes checked by scripts/meshsplit_oracle.py against numpy
# and VTK (areas by vtkMassProperties, the positive side by
# vtkClipPolyData), index widths at the 16-bit limit, refused surfaces and
# planes, merges with and without the inputs' own placements, and the part
# names. The merge builds a collider, the GPU side's: hence that layer.
voxmira_add_test(meshsplitmerge_tests SOURCES components/meshsplitmerge_test.cpp LABELS asan LAYER gpu)
# A thousand random surfaces and planes, cut and merged, also under ASan.
voxmira_add_test(meshsplitmerge_fuzz_tests SOURCES components/meshsplitmerge_fuzz_test.cpp LABELS asan LAYER gpu)
