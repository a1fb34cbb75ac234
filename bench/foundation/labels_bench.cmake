# Label boards: LabelManager::CreateLabelTexture per text against
# LabelTextureFactory::GetLabelTexture of the same text and size, and the
# per-frame LabelManager::Update of 1,000 placed labels against the same
# billboards added straight to the geometry renderer, each in the same run;
# a session Core over the build's data.vf with its fonts and board template.
voxmira_add_bench(labels_bench foundation/labels_bench.cpp)
target_link_libraries(labels_bench PRIVATE glfw)
target_compile_definitions(labels_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(labels_bench data_vf)
