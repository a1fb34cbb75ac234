# Hold-to-talk voice commands in a started application over the scripted
# OpenVR and LibOVR runtimes: the hold timings, the Oculus menu button, torch
# mode, the prompt-open and quiet-audio messages with their times and log
# line, the transcription on a task-pool worker and the cleaned command on
# the frame thread (the cleaning against scripts/voicecommand_oracle.py,
# invalid UTF-8 included), and the head-up display's voice panel. The
# transcription and its completion cross threads (label tsan).
voxmira_add_test(voicecontrol_tests SOURCES components/voicecontrol_test.cpp LABELS gl tsan ARCHIVE)
if(TARGET voicecontrol_tests)
  target_link_libraries(voicecontrol_tests PRIVATE voxmira_toolchain_harness)
endif()
# Both exercise components by their registered names: presses and releases
# to the learning module's exercise or the exercise recorder, consumed only
# when it used them, passed on to the tool's other components otherwise;
# touches never reach them.
voxmira_add_test(controllerexercise_tests SOURCES components/controllerexercise_test.cpp LABELS asan LAYER ui)
