// The program's modal message windows, all owned by the given window. On
// Windows Vista and later with visual styles they are task dialogs centred on
// the owner's monitor; otherwise classic message boxes centred on the screen.
// Their buttons read "&Yes", "&No" and "OK" whatever the system's language.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

/// Application title as caption, no icon, one "OK" button.
void ShowPlainMessage(HWND owner, const std::wstring& text);
/// Caption "Confirm", "&Yes" (default) and "&No"; true only for Yes (No, Esc
/// and the close box refuse).
bool AskConfirm(HWND owner, const std::wstring& text);
/// Application title, information icon, one "OK" button: the archive
/// component's failure window.
void ShowInfoMessage(HWND owner, const std::wstring& text);
/// The default error display: a system message box owned by the active
/// window, application title, error icon, "OK"; text ErrorDisplayText().
void ShowDefaultError(const std::wstring& message);
/// The running executable's title (see ApplicationTitleFromPath).
std::wstring ApplicationTitle();

/// Which kind of window the message functions build.
enum class MessageStyle {
  Automatic,   ///< task dialog when TaskDialogsActive(), else classic
  TaskDialog,  ///< always a task dialog (falls back when unavailable)
  Classic,     ///< always MessageBoxW
};

/// What one message window shows.
struct MessageSpec {
  /// Question: the information icon on a task dialog, the question mark on
  /// a classic message box.
  enum class Icon { None, Information, Question, Error };
  enum class Buttons { Ok, YesNo };
  std::wstring caption;
  std::wstring text;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
};

/// Shows `what` modally, owned by `owner`; returns IDOK, IDYES, IDNO or
/// IDCANCEL (Esc or the close box of a task dialog). Esc and the close box
/// of a classic Yes/No box answer IDNO.
int ShowMessageWindow(HWND owner, const MessageSpec& what,
                      MessageStyle style = MessageStyle::Automatic);

/// True on Windows 6.0 (Vista) or later when the program is drawn with
/// visual styles (IsAppThemed) and the common controls of its activation
/// context have TaskDialogIndirect. Not decided by comctl32's DllGetVersion,
/// which reports 5.81 for version 6 under Wine.
bool TaskDialogsActive();

}  // namespace platform
