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

# The wave-out ring on Wine's audio device, in the fixture's prefix, with ALSA's default
# device (where Wine's audio driver plays) routed to a raw file through the HOME of the test.
add_executable(marrowfen_wave_out_check wave_out_check.cpp ${CMAKE_SOURCE_DIR}/app/platform/win32/wave_out.cpp)
target_include_directories(marrowfen_wave_out_check PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(marrowfen_wave_out_check PRIVATE gtest_main winmm)
set(WAVE_OUT_HOME ${CMAKE_CURRENT_BINARY_DIR}/wave-out-home)
file(WRITE ${WAVE_OUT_HOME}/.asoundrc
  "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"${WAVE_OUT_HOME}/played.raw\"\n  format \"raw\"\n}\n")
string(REPLACE "/" "\\" WAVE_OUT_PLAYED "Z:${WAVE_OUT_HOME}/played.raw")
add_test(NAME windows_wave_out COMMAND marrowfen_wave_out_check)
set_tests_properties(windows_wave_out PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
  ENVIRONMENT "WINEPREFIX=${WINE_PREFIX};WINEDEBUG=-all;HOME=${WAVE_OUT_HOME};MARROWFEN_PLAYED=${WAVE_OUT_PLAYED}")
