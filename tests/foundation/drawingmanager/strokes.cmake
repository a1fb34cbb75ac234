# The strokes against scripts/strokes_oracle.py (LevelDB's Python binding,
# struct and numpy): undo, redo and clear as the store holds them, the
# client's states with the items and sections decoded, the other users'
# nodes from sections that Python encodes, the palette and brush settings,
# damaged records and hostile counts. With GL, the palette textures read
# back. Included from this folder's CMakeLists.txt.
voxmira_add_test(drawingmanager_strokes_tests SOURCES drawingmanager_strokes_test.cpp LABELS asan LAYER ui)
voxmira_add_test(drawingmanager_palette_gl_tests SOURCES drawingmanager_palette_gl_test.cpp LABELS gl ARCHIVE LAYER room)
