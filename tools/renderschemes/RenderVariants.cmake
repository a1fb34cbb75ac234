# The fragment shaders of the render variants, generated from the render
# scheme file and one body per render into the archive's generated folder.
# Sets VOXMIRA_RENDER_VARIANTS_STAMP for the archive's dependencies.
set(VOXMIRA_RENDER_VARIANTS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VOXMIRA_RENDER_VARIANTS_STAMP ${CMAKE_BINARY_DIR}/generated/renderVariants.stamp)
file(GLOB VOXMIRA_RENDER_VARIANT_TEMPLATES CONFIGURE_DEPENDS ${VOXMIRA_RENDER_VARIANTS_DIR}/*.in)
add_custom_command(
  OUTPUT ${VOXMIRA_RENDER_VARIANTS_STAMP}
  COMMAND ${Python3_EXECUTABLE} ${VOXMIRA_RENDER_VARIANTS_DIR}/generate_render_variants.py
    ${CMAKE_SOURCE_DIR}/resources/shaders/RenderSchemes.xml ${VOXMIRA_RENDER_VARIANTS_DIR}
    ${CMAKE_BINARY_DIR}/generated/resources/pack/shaders/DVR ${VOXMIRA_RENDER_VARIANTS_STAMP}
  DEPENDS ${VOXMIRA_RENDER_VARIANTS_DIR}/generate_render_variants.py ${VOXMIRA_RENDER_VARIANT_TEMPLATES}
    ${CMAKE_SOURCE_DIR}/resources/shaders/RenderSchemes.xml
  COMMENT "Generating the render variants' fragment shaders"
  VERBATIM)
