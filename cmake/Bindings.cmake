# The managed host's boundary: SWIG 4.1 writes the C# entry points from the
# interface files in src/generated/csharp/ (one module per family, each
# compiled on its own) at build time; csharp_runtime.cpp holds the one
# callback table they share. The objects go into the host library only: the
# tests' layer libraries never hold them, and a test that calls an entry
# point links voxmira_bindings itself. The generated .cxx and .cs files stay
# in the build tree.
find_package(SWIG 4.1 REQUIRED COMPONENTS csharp)

set(VOXMIRA_BINDINGS_SOURCE ${PROJECT_SOURCE_DIR}/src/generated)
set(VOXMIRA_BINDINGS_OUTPUT ${CMAKE_BINARY_DIR}/generated/swig)
file(GLOB VOXMIRA_CSHARP_MODULES CONFIGURE_DEPENDS ${VOXMIRA_BINDINGS_SOURCE}/csharp/*.i)
file(GLOB VOXMIRA_BINDINGS_COMMON CONFIGURE_DEPENDS ${VOXMIRA_BINDINGS_SOURCE}/common/*)
set(VOXMIRA_BINDINGS_WRAPPERS)
foreach(interface ${VOXMIRA_CSHARP_MODULES})
  get_filename_component(module ${interface} NAME_WE)
  set(wrapper ${VOXMIRA_BINDINGS_OUTPUT}/${module}_wrap.cxx)
  # SWIG's own exception and string helpers are left out: the runtime's
  # table replaces them (src/generated/common/csharp_runtime.h).
  add_custom_command(OUTPUT ${wrapper}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOXMIRA_BINDINGS_OUTPUT}/${module}
    COMMAND ${SWIG_EXECUTABLE} -c++ -csharp -DSWIG_CSHARP_NO_EXCEPTION_HELPER -DSWIG_CSHARP_NO_STRING_HELPER
      -dllimport libpyVoxmira -I${VOXMIRA_BINDINGS_SOURCE}/common -MMD -MF ${wrapper}.d
      -outdir ${VOXMIRA_BINDINGS_OUTPUT}/${module} -o ${wrapper} ${interface}
    DEPENDS ${interface} ${VOXMIRA_BINDINGS_COMMON}
    DEPFILE ${wrapper}.d
    COMMENT "SWIG: C# entry points of ${module}"
    VERBATIM)
  list(APPEND VOXMIRA_BINDINGS_WRAPPERS ${wrapper})
endforeach()

file(GLOB VOXMIRA_BINDINGS_HANDWRITTEN CONFIGURE_DEPENDS ${VOXMIRA_BINDINGS_SOURCE}/*.cpp)
add_library(voxmira_bindings OBJECT ${VOXMIRA_BINDINGS_HANDWRITTEN} ${VOXMIRA_BINDINGS_WRAPPERS})
target_link_libraries(voxmira_bindings PUBLIC voxmira_compile_settings)
if(VOXMIRA_EXPORTS_FROM_VISIBILITY)
  set_target_properties(voxmira_bindings PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()
# The generated code is SWIG's: its warnings are not ours to fix, and
# -Werror stays with the engine's own sources.
set_source_files_properties(${VOXMIRA_BINDINGS_WRAPPERS} PROPERTIES COMPILE_OPTIONS "-Wno-unused-function")
if(VOXMIRA_WERROR)
  set_source_files_properties(${VOXMIRA_BINDINGS_HANDWRITTEN} PROPERTIES COMPILE_OPTIONS "-Werror")
endif()
# (For the export check of the tests, in another folder's scope.)
set_property(GLOBAL PROPERTY VOXMIRA_BINDINGS_WRAPPERS ${VOXMIRA_BINDINGS_WRAPPERS})
set_property(GLOBAL PROPERTY VOXMIRA_BINDINGS_HANDWRITTEN ${VOXMIRA_BINDINGS_HANDWRITTEN})
