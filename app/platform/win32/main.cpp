// marrowfen on Win32: the main window is a read-only multi-line EDIT control of its own, with
// the stock fixed-pitch font, two progress bars over its text and a status bar along its
// bottom edge; its window procedure is replaced by the shell's, which passes on everything
// it does not handle. The save dialog is the common dialog, playback goes to wave-out. Other
// threads reach the window only by posting private messages.
// MARROWFEN_TRACE=1 traces the window's state for the end-to-end tests (app/trace.h).
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform/clock.h"
#include "app/platform/files.h"
#include "app/platform/process.h"
#include "app/platform/win32/wave_out.h"
#include "app/shell.h"
#include "app/trace.h"

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNoWindow = 3;

constexpr int kWindowX = 0;
constexpr int kWindowY = 0;
constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 350;
constexpr int kBarX = 50;
constexpr int kRenderBarY = 140;
constexpr int kPlaybackBarY = 200;
constexpr int kBarWidth = 400;
constexpr int kBarHeight = 50;
// The status bar asks for the playback bar's place; it sizes itself along the bottom edge.
constexpr int kStatusBarY = kPlaybackBarY;

// The render's completion, which may carry the WAV write, has the first application message;
// every other event of the shell comes with the second (wParam the event, lParam its value).
constexpr UINT kRenderCompleteMessage = WM_APP + 1;  // 0x8001
constexpr UINT kShellEventMessage = WM_APP + 2;
// The playback timer's id. The EDIT control runs timers of its own (while text is
// drag-selected, for one), with small ids, and passes their messages through this procedure.
constexpr UINT_PTR kPlaybackTimerId = 0x4D46;  // "MF"
// The common dialog's file name buffer: a path of at most MAX_PATH characters.
constexpr DWORD kFileBufferChars = MAX_PATH;

const char kUsage[] =
    "usage: marrowfen\n"
    "\n"
    "Plays \"Marrowfen\" by quillon: opens a window and renders the piece built into the\n"
    "program. F6 plays it on the default wave-out device, F7 writes it as a WAV file.\n"
    "The sample bank is read from the system folder's drivers\\gm.dls.\n"
    "marrowfen-render -o OUT.wav renders the piece to a file without a window.\n"
    "\n"
    "Exit status: 0 once the window is closed, 1 start-up failed, 2 an argument was given,\n"
    "3 the window could not be created.\n";

struct Window {
  HWND main = nullptr;
  WNDPROC previous = nullptr;  // the EDIT control's own procedure
  HWND renderBar = nullptr;
  HWND playbackBar = nullptr;
  HWND statusBar = nullptr;
};

Window TheWindow;
Shell* TheShell = nullptr;

// The shell's texts are ASCII; the window takes UTF-16.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::wstring InformationText() {
  std::string text;
  for (const char* line : kInformationLines) {
    text += line;
    text += "\r\n";
  }
  return Wide(text);
}

uint64_t NowMs(void*) { return MonotonicMs(); }

void SetStatus(void*, const char* text) {
  SetWindowTextW(TheWindow.statusBar, Wide(text).c_str());
  Trace("status: %s", text);
}

void SetReadOnly(void*) { SendMessageW(TheWindow.main, EM_SETREADONLY, TRUE, 0); }

// The trace reads the position back, so that it shows what the bar holds.
void SetBar(HWND bar, const char* name, int percent) {
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  Trace("%s: %d", name, static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)));
}

void SetRenderProgress(void*, int percent) { SetBar(TheWindow.renderBar, "render", percent); }
void SetPlaybackProgress(void*, int percent) { SetBar(TheWindow.playbackBar, "playback", percent); }

void StartTimer(void*, uint32_t delayMs) {
  // A timer that cannot start would leave the play command waiting for ever.
  if (SetTimer(TheWindow.main, kPlaybackTimerId, delayMs, nullptr) == 0) SetStatus(nullptr, kStatusPlaybackFailed);
}

// The filter: pairs of display name and pattern, each ended by a NUL, the list by another.
std::string FilterList(const SaveDialogRequest& request) {
  std::string filter = request.filterName;
  filter += '\0';
  filter += request.filterPattern;
  filter += '\0';
  return filter;  // c_str() adds the list's closing NUL
}

bool AskSavePath(void*, const SaveDialogRequest& request, std::string& path) {
  char file[kFileBufferChars] = {};
  std::strncpy(file, path.c_str(), kFileBufferChars - 1);
  std::string filter = FilterList(request);
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = TheWindow.main;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 0;
  dialog.lpstrFile = file;
  dialog.nMaxFile = kFileBufferChars;
  dialog.lpstrTitle = request.title;
  dialog.Flags = 0;  // no overwrite prompt: an existing file makes the write fail instead
  dialog.lpstrDefExt = request.defaultExtension;
  Trace("dialog: open");
  bool chosen = GetSaveFileNameA(&dialog) != FALSE;
  if (chosen) {
    path = file;
    Trace("dialog: %s", path.c_str());
  } else {
    DWORD error = CommDlgExtendedError();
    if (error != 0) std::fprintf(stderr, "marrowfen: the save dialog failed (common dialog error 0x%lx)\n", error);
    Trace("dialog: cancelled");
  }
  return chosen;
}

// Any thread. The value is a percentage or a flag and fits the message's parameter, so
// posting allocates nothing.
void Post(void*, ShellEvent event, int value) {
  if (event == ShellEvent::kRenderComplete) {
    PostMessageW(TheWindow.main, kRenderCompleteMessage, static_cast<WPARAM>(value), 0);
  } else {
    PostMessageW(TheWindow.main, kShellEventMessage, static_cast<WPARAM>(event), static_cast<LPARAM>(value));
  }
}

// The message loop ends with the quit message; WinMain then ends the process.
void Quit(void*) {
  Trace("quit");
  PostQuitMessage(kExitOk);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      ShellClose(*TheShell);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_F6) {
        ShellPlay(*TheShell);
        return 0;
      }
      if (wParam == VK_F7) {
        ShellSave(*TheShell);
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam != kPlaybackTimerId) break;  // one of the EDIT control's own
      KillTimer(window, kPlaybackTimerId);       // one-shot
      ShellTimer(*TheShell);
      return 0;
    case kRenderCompleteMessage:
      ShellDispatch(*TheShell, ShellEvent::kRenderComplete, static_cast<int>(wParam));
      return 0;
    case kShellEventMessage:
      ShellDispatch(*TheShell, static_cast<ShellEvent>(wParam), static_cast<int>(lParam));
      return 0;
    default:
      break;
  }
  return CallWindowProcW(TheWindow.previous, window, message, wParam, lParam);
}

HWND NewControl(const wchar_t* className, const wchar_t* text, DWORD style, int y) {
  return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, kBarX, y, kBarWidth, kBarHeight,
                         TheWindow.main, nullptr, GetModuleHandleW(nullptr), nullptr);
}

bool CreateMainWindow() {
  Window& w = TheWindow;
  HGDIOBJ font = GetStockObject(ANSI_FIXED_FONT);
  std::wstring text = InformationText();
  w.main = CreateWindowExW(0, L"EDIT", text.c_str(),
                           WS_VISIBLE | WS_CAPTION | WS_SYSMENU | ES_READONLY | ES_MULTILINE, kWindowX, kWindowY,
                           kWindowWidth, kWindowHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (w.main == nullptr) return false;
  // The EDIT control keeps its text to itself, so its caption would stay empty: the default
  // procedure gives the caption (and the task bar) the title, leaving the text as it is.
  DefWindowProcW(w.main, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(kWindowTitle).c_str()));
  // The pointer-sized setter: a 32-bit one would cut the procedure's address, and 64-bit
  // images load above 4 GB.
  w.previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(w.main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProcedure)));
  SendMessageW(w.main, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);

  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);
  w.renderBar = NewControl(PROGRESS_CLASSW, nullptr, PBS_SMOOTH, kRenderBarY);
  w.playbackBar = NewControl(PROGRESS_CLASSW, nullptr, PBS_SMOOTH, kPlaybackBarY);
  w.statusBar = NewControl(STATUSCLASSNAMEW, Wide(kStatusPrecalculating).c_str(), 0, kStatusBarY);

  RECT bounds = {};
  GetWindowRect(w.main, &bounds);
  Trace("window: %ld x %ld", bounds.right - bounds.left, bounds.bottom - bounds.top);
  return true;
}

ShellPlatform Win32Platform() {
  ShellPlatform p;
  p.nowMs = NowMs;
  p.setStatus = SetStatus;
  p.setReadOnly = SetReadOnly;
  p.setRenderProgress = SetRenderProgress;
  p.setPlaybackProgress = SetPlaybackProgress;
  p.startTimer = StartTimer;
  p.askSavePath = AskSavePath;
  p.post = Post;
  p.quit = Quit;
  p.audio = WaveOutput();
  return p;
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  for (int i = 1; i < __argc; ++i) {
    if (std::strcmp(__argv[i], "-h") == 0 || std::strcmp(__argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fflush(stdout);
      return kExitOk;
    }
  }
  if (__argc > 1) {
    std::fprintf(stderr, "marrowfen: unexpected argument %s: the program takes no options (see --help)\n", __argv[1]);
    EndProcess(kExitBadInput);
  }
  // Trace lines end in a bare line feed, as on Linux, for the scripts that read them.
  if (StartTrace()) _setmode(_fileno(stderr), _O_BINARY);
  PrepareFileWrites();

  // The shell lives until the process ends; the threads use it to the last moment.
  auto* shell = new Shell;
  TheShell = shell;
  shell->platform = Win32Platform();
  if (!CreateMainWindow()) {
    std::fprintf(stderr, "marrowfen: cannot create the window (error %lu)\n", GetLastError());
    EndProcess(kExitNoWindow);
  }
  std::string error;
  if (!ShellStartUp(*shell, error)) {
    std::fprintf(stderr, "marrowfen: %s\n", error.c_str());
    EndProcess(kExitFailed);
  }
  MSG message;
  // 0 is the quit message; -1 an error, after which no message would come either.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  EndProcess(kExitOk);
}
