// marrowfen on GTK 3 and ALSA: the window (a read-only monospace text, two progress bars over
// it at fixed places, a status bar along the bottom), the main loop, the save dialog and the
// timer, wired to the shell. Other threads reach the window only through g_idle_add.
// MARROWFEN_TRACE=1 traces the window's state for the end-to-end tests (app/trace.h).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/platform/clock.h"
#include "app/platform/files.h"
#include "app/platform/gtk_alsa/alsa_output.h"
#include "app/platform/process.h"
#include "app/shell.h"
#include "app/trace.h"

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNoDisplay = 3;

constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 350;
constexpr int kBarX = 50;
constexpr int kRenderBarY = 140;
constexpr int kPlaybackBarY = 200;
constexpr int kBarWidth = 400;
constexpr int kBarHeight = 50;
constexpr double kPercent = 100.0;

// GTK draws a thin bar in the middle of its allocation: fill the 50 pixels. A small fixed
// font keeps the eight lines of text above the first bar, as the system's fixed font does.
constexpr const char* kStyle =
    "progressbar.shell-bar trough, progressbar.shell-bar progress { min-height: 46px; }\n"
    "textview.shell-text { font-family: monospace; font-size: 9pt; }";
constexpr int kTextMargin = 4;

const char kUsage[] =
    "usage: marrowfen\n"
    "\n"
    "Plays \"Marrowfen\" by quillon: opens a window and renders the piece built into the\n"
    "program. F6 plays it on the default ALSA device, F7 writes it as a WAV file.\n"
    "Without a display, marrowfen-render -o OUT.wav renders it to a file.\n"
    "\n"
    "Exit status: 0 once the window is closed, 1 start-up failed, 2 an argument was given,\n"
    "3 no display.\n";

struct Window {
  GtkWidget* window = nullptr;
  GtkWidget* text = nullptr;
  GtkWidget* renderBar = nullptr;
  GtkWidget* playbackBar = nullptr;
  GtkWidget* statusBar = nullptr;
  guint statusContext = 0;
};

Window TheWindow;
Shell* TheShell = nullptr;

uint64_t NowMs(void*) { return MonotonicMs(); }

void SetStatus(void*, const char* text) {
  GtkStatusbar* bar = GTK_STATUSBAR(TheWindow.statusBar);
  gtk_statusbar_remove_all(bar, TheWindow.statusContext);
  gtk_statusbar_push(bar, TheWindow.statusContext, text);
  Trace("status: %s", text);
}

void SetReadOnly(void*) {
  gtk_text_view_set_editable(GTK_TEXT_VIEW(TheWindow.text), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(TheWindow.text), FALSE);
}

void SetBar(GtkWidget* bar, const char* name, int percent) {
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), percent / kPercent);
  Trace("%s: %d", name, static_cast<int>(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)) * kPercent + 0.5));
}

void SetRenderProgress(void*, int percent) { SetBar(TheWindow.renderBar, "render", percent); }
void SetPlaybackProgress(void*, int percent) { SetBar(TheWindow.playbackBar, "playback", percent); }

gboolean OnTimer(gpointer) {
  ShellTimer(*TheShell);
  return G_SOURCE_REMOVE;  // one-shot: the timer ends with its first firing
}

void StartTimer(void*, uint32_t delayMs) { g_timeout_add(delayMs, OnTimer, nullptr); }

bool AskSavePath(void*, const SaveDialogRequest& request, std::string& path) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title, GTK_WINDOW(TheWindow.window),
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filterName);
  gtk_file_filter_add_pattern(filter, request.filterPattern);
  gtk_file_chooser_add_filter(chooser, filter);
  // A relative name is saved in the current folder, as the program's other files would be.
  gchar* folder = g_get_current_dir();
  gtk_file_chooser_set_current_folder(chooser, folder);
  g_free(folder);
  if (path.find('/') != std::string::npos) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  } else {
    gtk_file_chooser_set_current_name(chooser, path.c_str());
  }
  Trace("dialog: open");
  bool chosen = false;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (name != nullptr) {
      path = name;
      chosen = true;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  Trace("dialog: %s", chosen ? path.c_str() : "cancelled");
  return chosen;
}

gboolean OnPosted(gpointer data) {
  auto packed = GPOINTER_TO_UINT(data);
  ShellDispatch(*TheShell, static_cast<ShellEvent>(packed >> 16), static_cast<int>(packed & 0xFFFF));
  return G_SOURCE_REMOVE;
}

// Any thread. The value (a percentage or a flag) and the event fit in one pointer, so
// posting allocates nothing and cannot fail part way.
void Post(void*, ShellEvent event, int value) {
  guint packed = (static_cast<guint>(event) << 16) | (static_cast<guint>(value) & 0xFFFF);
  g_idle_add_full(G_PRIORITY_DEFAULT, OnPosted, GUINT_TO_POINTER(packed), nullptr);
}

void Quit(void*) {
  Trace("quit");
  EndProcess(kExitOk);
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  if (event->keyval == GDK_KEY_F6) {
    ShellPlay(*TheShell);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_F7) {
    ShellSave(*TheShell);
    return TRUE;
  }
  return FALSE;  // every other key goes to the text view as usual
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  ShellClose(*TheShell);
  return TRUE;
}

std::string InformationText() {
  std::string text;
  for (const char* line : kInformationLines) {
    text += line;
    text += '\n';
  }
  return text;
}

GtkWidget* NewBar(GtkWidget* fixed, int y) {
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "shell-bar");
  gtk_widget_set_size_request(bar, kBarWidth, kBarHeight);
  gtk_fixed_put(GTK_FIXED(fixed), bar, kBarX, y);
  return bar;
}

void CreateWindow() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  Window& w = TheWindow;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), kWindowTitle);
  gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
  gtk_window_move(GTK_WINDOW(w.window), 0, 0);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_size_request(overlay, kWindowWidth, kWindowHeight);
  gtk_container_add(GTK_CONTAINER(w.window), overlay);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(overlay), column);
  // The text is taller than the window; it scrolls without a scroll bar, as a text control.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_EXTERNAL);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_box_pack_start(GTK_BOX(column), scroller, TRUE, TRUE, 0);
  w.text = gtk_text_view_new();
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(w.text), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(w.text), "shell-text");
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(w.text), kTextMargin);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(w.text), kTextMargin);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(w.text), FALSE);
  std::string text = InformationText();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w.text)), text.c_str(), -1);
  gtk_container_add(GTK_CONTAINER(scroller), w.text);

  w.statusBar = gtk_statusbar_new();
  w.statusContext = gtk_statusbar_get_context_id(GTK_STATUSBAR(w.statusBar), "shell");
  gtk_statusbar_push(GTK_STATUSBAR(w.statusBar), w.statusContext, kStatusPrecalculating);
  gtk_box_pack_end(GTK_BOX(column), w.statusBar, FALSE, FALSE, 0);

  // The bars sit over the text at fixed places; clicks pass through to the text.
  GtkWidget* fixed = gtk_fixed_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), fixed);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), fixed, TRUE);
  w.renderBar = NewBar(fixed, kRenderBarY);
  w.playbackBar = NewBar(fixed, kPlaybackBarY);

  g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  gtk_widget_show_all(w.window);
  gtk_widget_grab_focus(w.text);
  Trace("window: %d x %d", kWindowWidth, kWindowHeight);
}

ShellPlatform GtkPlatform() {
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
  p.audio = AlsaOutput();
  return p;
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  StartTrace();
  PrepareFileWrites();
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs(
        "marrowfen: cannot open a display (DISPLAY or WAYLAND_DISPLAY unset or unreachable); "
        "marrowfen-render -o quillon-Marrowfen.wav renders the piece to a file without one\n",
        stderr);
    EndProcess(kExitNoDisplay);
  }
  if (argc > 1) {
    std::fprintf(stderr, "marrowfen: unexpected argument %s: the program takes no options (see --help)\n", argv[1]);
    EndProcess(kExitBadInput);
  }

  // The shell lives until the process ends; the threads use it to the last moment.
  auto* shell = new Shell;
  TheShell = shell;
  CreateWindow();
  shell->platform = GtkPlatform();
  std::string error;
  if (!ShellStartUp(*shell, error)) {
    std::fprintf(stderr, "marrowfen: %s\n", error.c_str());
    EndProcess(kExitFailed);
  }
  gtk_main();
  EndProcess(kExitOk);
}
