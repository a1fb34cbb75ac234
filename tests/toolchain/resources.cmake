# The shipped controller resources: the models read back by a reader of the
# tests' own against their description and the catalogue's moving parts;
# the label table checked for every key the button labels look up, and the
# checker on copies with one fault each. data.vf and the generated pack are
# built by the default target before the tests run.
set(resource_scripts ${CMAKE_CURRENT_LIST_DIR}/scripts)
add_test(NAME ControllerResources.ModelsReadBackAsDescribed
  COMMAND /usr/bin/python3 ${resource_scripts}/check_controller_models.py
    ${CMAKE_BINARY_DIR}/generated/resources/pack ${CMAKE_SOURCE_DIR}/resources/Toolchain.xml)
set(constants_arguments ${CMAKE_SOURCE_DIR}/resources/ControllerConstants.xml
  ${CMAKE_SOURCE_DIR}/resources/Toolchain.xml ${CMAKE_SOURCE_DIR}/resources/Menus/buttonLabelTemplate.xml)
add_test(NAME ControllerResources.LabelTableCoversEveryTool
  COMMAND /usr/bin/python3 ${resource_scripts}/check_controller_constants.py ${constants_arguments}
    --archive ${CMAKE_BINARY_DIR}/data.vf --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ControllerResources.LabelCheckerReportsEachFault
  COMMAND /usr/bin/python3 ${resource_scripts}/check_controller_constants_test.py ${constants_arguments}
    ${CMAKE_BINARY_DIR}/data.vf ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
# The counting, cut plane, coordinate, decorator and drawing tools' panels
# read with xml.etree: every element the handlers find by name with its
# class, action and tab (and in the cut plane list's item), the decorator's
# clearing buttons by the actions they send and the words they show, the
# sliders' ranges against the default settings, and the panels laid out in
# each hand's tool menu by the framework tests' layout model (controls
# apart, texts inside their boxes, every radio group under its title, the
# list's ten items apart and clear of its scroll bar); then the checker on
# copies with one fault each. The counting tool's eight icons, the
# measuring tool's three radial icons and its catalogue icon, the cut
# plane tool's blades and six icons and the decorator and drawing tools'
# five icons decoded from data.vf and compared with what each shows, the
# latter two checkers also on copies with one fault each.
set(panel_arguments ${CMAKE_SOURCE_DIR}/resources/Menus ${CMAKE_SOURCE_DIR}/resources/fonts/fonts.xml
  ${CMAKE_SOURCE_DIR}/resources/DefaultVarConfig.xml)
add_test(NAME ToolPanels.ShippedPanelsCheckOut
  COMMAND /usr/bin/python3 ${resource_scripts}/check_tool_panels.py ${panel_arguments})
add_test(NAME ToolPanels.PanelCheckerReportsEachFault
  COMMAND /usr/bin/python3 ${resource_scripts}/check_tool_panels_test.py ${panel_arguments})
add_test(NAME ToolPanels.CountingIconsReadBack
  COMMAND /usr/bin/python3 ${resource_scripts}/check_counting_icons.py ${CMAKE_BINARY_DIR}/data.vf
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.MeasuringIconsReadBack
  COMMAND /usr/bin/python3 ${resource_scripts}/check_measuring_icons.py ${CMAKE_BINARY_DIR}/data.vf
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.TransformationIconsReadBack
  COMMAND /usr/bin/python3 ${resource_scripts}/check_transformation_icons.py ${CMAKE_BINARY_DIR}/data.vf
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.RoiIconsReadBack
  COMMAND /usr/bin/python3 ${resource_scripts}/check_roi_icons.py ${CMAKE_BINARY_DIR}/data.vf
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.RayCasterIconsReadBack
  COMMAND /usr/bin/python3 ${resource_scripts}/check_raycaster_icons.py ${CMAKE_BINARY_DIR}/data.vf
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.RayCasterIconCheckerReportsEachFault
  COMMAND /usr/bin/python3 ${resource_scripts}/check_raycaster_icons_test.py
    ${CMAKE_SOURCE_DIR}/tools/textures/generate_raycaster_icons.py)
add_test(NAME ToolPanels.MeshCorrectorIconsReadBack
  COMMAND /usr/bin/python3 ${resource_scripts}/check_meshcorrector_icons.py ${CMAKE_BINARY_DIR}/data.vf
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.CutPlaneTexturesReadBack
  COMMAND /usr/bin/python3 ${resource_scripts}/check_cutplane_textures.py ${CMAKE_BINARY_DIR}/data.vf
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.CutPlaneTextureCheckerReportsEachFault
  COMMAND /usr/bin/python3 ${resource_scripts}/check_cutplane_textures_test.py ${CMAKE_BINARY_DIR}/data.vf
    ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.DecoratorDrawingIconsReadBack
  COMMAND /usr/bin/python3 ${resource_scripts}/check_decorator_drawing_icons.py ${CMAKE_BINARY_DIR}/data.vf
    --key ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
add_test(NAME ToolPanels.DecoratorDrawingIconCheckerReportsEachFault
  COMMAND /usr/bin/python3 ${resource_scripts}/check_decorator_drawing_icons_test.py ${CMAKE_BINARY_DIR}/data.vf
    ${VOXMIRA_RESOURCE_ARCHIVE_KEY})
