# The shader settings commands (import, export) and the message command on
# the application's own full Core, asked over the socket by an nng client on
# a thread of the test while the test thread draws the frames. The shader
# settings files are read, edited and damaged by Python's struct and json;
# the project is converted by the built host from a tifffile ramp; the
# message's wrapping and panel are measured by FreeType's Python binding on
# the engine's own font file.
voxmira_add_test(ipcshadersettings_tests SOURCES ipcshadersettings_test.cpp LABELS gl ARCHIVE)
# The damaged files cut at ten times as many places.
voxmira_add_test(ipcshadersettings_slow_tests SOURCES ipcshadersettings_slow_test.cpp LABELS gl slow asan ARCHIVE)
voxmira_add_test(ipcmessage_tests SOURCES ipcmessage_test.cpp LABELS gl ARCHIVE)
foreach(settings_test ipcshadersettings_tests ipcshadersettings_slow_tests ipcmessage_tests)
  if(TARGET ${settings_test})
    target_link_libraries(${settings_test} PRIVATE nng::nng)
  endif()
endforeach()
foreach(settings_test ipcshadersettings_tests ipcshadersettings_slow_tests)
  if(TARGET ${settings_test})
    target_compile_definitions(${settings_test} PRIVATE VOXMIRA_HOST_TOOL="$<TARGET_FILE:voxmira>")
    add_dependencies(${settings_test} voxmira)
  endif()
endforeach()
