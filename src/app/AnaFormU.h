// The main window: the folder edit, the start button and the archive
// component, with the on-show folder lookup and the start button's click.
#pragma once

#include <windows.h>

#include <string>

#include "repair/repair.h"
#include "ui/controls.h"
#include "ui/rules.h"
#include "ui/window.h"
#include "zip/zip_master.h"

/// The window caption, as the title bar and the taskbar show it.
extern const wchar_t kAnaFormCaption[];
/// The window's class name (test drivers find the window by it).
extern const wchar_t kAnaFormClass[];

class TAnaFormF : public ui::Window, public repair::RepairWindow {
 public:
  TAnaFormF();
  /// Destroys the window and its controls' windows, before any member dies.
  ~TAnaFormF() override;

  /// Creates the window and its controls from the layout, still hidden.
  bool Create();
  /// Runs FormShow, then positions and shows the window; an error escaping
  /// FormShow is shown and does not stop the window from appearing.
  void Show();

  /// On show: fills the folder edit from Delvent's uninstall record and
  /// gives the focus to the start button.
  void FormShow();
  /// The start button's click: the repair run.
  void BtnSTARTClick();

  // repair::RepairWindow
  std::wstring FolderText() override;
  void SetStartEnabled(bool enabled) override;
  void SetStartCaption(const std::wstring& caption) override;
  std::wstring StartHint() override;
  void RepaintStart() override;

  ui::Panel sPanel1;
  ui::Label Label1;
  ui::Label Label2;
  ui::FolderEdit EdtDelventDizin;
  ui::ImageButton BtnSTART;
  ui::ImageList sAlphaImageList1;
  TZipMaster19 ZipMaster1;

  /// "/sonuc FILE": each run appends its line there ("" for none).
  std::wstring ResultFile;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  int Scaled(int value) const;
  void FocusControl(HWND control);

  ui::Font font_;
  int textHeight_ = ui::kDesignTextHeight;
  HWND activeControl_ = nullptr;
  bool running_ = false;
  bool closeRequested_ = false;
};
