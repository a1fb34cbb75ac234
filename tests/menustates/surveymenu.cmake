# The survey menu on a full Core, answered as a user does and sent through
# the web service to a loopback HTTPS server (scripts/surveymenu_server.py,
# a certificate made by openssl at test time): the request and its body
# against Python's json model (scripts/surveymenu_request.py), questions
# left unanswered, dashboard addresses that are not https, failed sends
# reported after the menu has gone and ignored after the Core has gone
# (AddressSanitizer), redirects down to plain http not followed, the client
# secret kept out of the log, and the drawn menu read by tesseract.
voxmira_add_test(surveymenu_tests SOURCES surveymenu_test.cpp LABELS gl asan ARCHIVE LAYER ui)
if(TARGET surveymenu_tests)
  target_compile_definitions(surveymenu_tests PRIVATE VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources")
endif()
