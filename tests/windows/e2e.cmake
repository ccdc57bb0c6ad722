# The Windows program's real window under Wine and Xvfb, driven by real key presses from
# xdotool. Each test makes a throwaway Wine prefix of its own (the focus mode and the HOME
# with ALSA's routing are its own), so none needs the fixture's prefix.
foreach(script f7 f6 close)
  add_test(NAME windows_e2e_${script}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e_${script}.sh $<TARGET_FILE:marrowfen>
            ${MARROWFEN_HOST_TOOLS}/marrowfen-render ${MARROWFEN_HOST_TOOLS}/gm.dls)
  # Two renders of the piece under Wine; F6 plays the whole piece in real time.
  set_tests_properties(windows_e2e_${script} PROPERTIES TIMEOUT 1800)
endforeach()
