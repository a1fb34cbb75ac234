# The TV slide command on the application's own full Core, asked over the
# socket by an nng peer on a thread of the test while the test thread draws
# the frames, against a loopback HTTP server in Python standing in for the
# cloud site's slide service; PIL and numpy say what the room must show.
# AddressSanitizer watches the hand-offs from the web service's worker to
# the task pool and the frame thread.
voxmira_add_test(ipctvslide_tests SOURCES ipctvslide_test.cpp LABELS gl asan ARCHIVE)
# A reply after the request's time-out, and a thousand cut PNGs.
voxmira_add_test(ipctvslide_slow_tests SOURCES ipctvslide_slow_test.cpp LABELS gl slow asan ARCHIVE)
foreach(slide_test ipctvslide_tests ipctvslide_slow_tests)
  if(TARGET ${slide_test})
    target_link_libraries(${slide_test} PRIVATE nng::nng)
  endif()
endforeach()
