# The registered class names, one per line in registration order: the
# oracle the registry's tests read at run time.
set(VOXMIRA_REGISTERED_CLASSES_FILE ${CMAKE_CURRENT_SOURCE_DIR}/scripts/registered_classes.txt)

# Component type ids (table over the registry, first-use order in a fresh
# process), lookups and replacement of a component by a second one.
voxmira_add_test(componentmodel_tests SOURCES componentmodel_test.cpp LABELS asan LAYER ui)
# The class registry: the start-up log against the class list, creation of
# every class and exact names, scenes' visibility, and the construction of
# the classes of other tools (the saved settings read by Python).
voxmira_add_test(toolclasses_tests SOURCES toolclasses_test.cpp LABELS asan ARCHIVE LAYER ui)
# The menu handlers' base: the palette against numpy, subscriptions after
# destruction (ASan) and across RebuildMenu, the priority flags of every
# registered handler.
voxmira_add_test(toolmenuhandler_tests SOURCES toolmenuhandler_test.cpp LABELS asan LAYER ui)
# The pointer tip of desktop and OpenVR controllers under world transforms,
# and in an opened project's data coordinates, against numpy (GL for the
# project).
voxmira_add_test(pointertip_tests SOURCES pointertip_test.cpp LABELS gl asan ARCHIVE LAYER ui)

foreach(target componentmodel_tests toolclasses_tests toolmenuhandler_tests pointertip_tests)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE VOXMIRA_REGISTERED_CLASSES="${VOXMIRA_REGISTERED_CLASSES_FILE}")
  endif()
endforeach()
