# The mesh review menu on a full Core over projects with registered
# surfaces: the list through every sort toggle against
# scripts/meshreviewmenu_model.py (sorted() with bytes.upper(), the grade
# texts), the headers' arrows and colours, the rows' layout and icons, the
# review row's colour after a press, shortened names against the text
# engine's measure and python3-freetype's model of it, returning to the
# volume menu, closing over each state, no project, no mesh, ten thousand
# meshes with 4 KB and broken names, and the drawn menu read back
# (tesseract, and PIL with numpy in scripts/meshreviewmenu_pixels.py).
voxmira_add_test(meshreviewmenu_tests SOURCES meshreviewmenu_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET meshreviewmenu_tests)
  target_compile_definitions(meshreviewmenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
