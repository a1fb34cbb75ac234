# The multiplayer tool's hand on a full Core with the client joined as a
# user: availability by client state, the slide steps through the podium's
# preview and the card question (a library written by
# tests/datalibraries/scripts/supplemental_oracle.py, cards by the card
# store's writer), "Launch", "Cancel", a missing card on the HUD, party mode
# and the confetti hand with the sent items read back by
# scripts/multiplayer_model.py.
voxmira_add_test(multiplayertoollogic_tests SOURCES components/multiplayertoollogic_test.cpp LABELS gl ARCHIVE
  LAYER ui)
# The multiplayer tool's panel from the shipped menu and row files: the
# rows of the other users, a name not yet there, the rebuilds, the events
# as one table (items read back by the model, config.xml by xml.etree), the
# teleport against its numpy model, leaving later on the main thread, and
# arguments that name no listed user, no number or no emotion; the rows'
# volume sliders drawn filled to their own gains (the widget tests'
# tests/vfframework/vfgui/scripts/slider_fills.py).
voxmira_add_test(multiplayertoolmenu_tests SOURCES components/multiplayertoolmenu_test.cpp LABELS gl ARCHIVE
  LAYER ui)
# Damaged world states of 32 users through the world-state codec and ten
# thousand random panel events, each batch in a fresh copy of the program
# bounded in time and peak memory, under AddressSanitizer in the sanitizer
# build: the rows stay bounded and finite, the gains, emotion and room
# transform sound.
voxmira_add_test(multiplayertool_fuzz_tests SOURCES components/multiplayertool_fuzz_test.cpp LABELS gl asan ARCHIVE
  LAYER ui)
foreach(target multiplayertoollogic_tests multiplayertoolmenu_tests multiplayertool_fuzz_tests)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE
      VOXMIRA_SUPPLEMENTAL_ORACLE="${PROJECT_SOURCE_DIR}/tests/datalibraries/scripts/supplemental_oracle.py"
      VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
  endif()
endforeach()
