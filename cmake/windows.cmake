# The Windows programs, cross-built with MinGW-w64 (cmake/mingw-w64.cmake): the renderer and
# the program on the Win32 calls, both statically linked. Tests run under Wine.

add_executable(marrowfen-render tools/render/main.cpp)
target_link_libraries(marrowfen-render PRIVATE marrowfen_app_core marrowfen_tooling)

# The program: the shell on the Win32 window, common controls, common dialogs and wave-out.
file(GLOB WIN32_SOURCES CONFIGURE_DEPENDS app/platform/win32/*.cpp)
add_executable(marrowfen WIN32 ${WIN32_SOURCES})
target_link_libraries(marrowfen PRIVATE marrowfen_app_core comctl32 comdlg32 winmm gdi32)

if(MARROWFEN_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
