#include "app/AnaFormU.h"

#include "app/control_ids.h"
#include "app/fleet_runs.h"
#include "app/run_logging.h"
#include "platform/registry.h"
#include "platform/signer_lookup.h"
#include "platform/win_operations.h"
#include "res/resource.h"
#include "res/version.h"
#include "ui/rules.h"

const wchar_t kAnaFormCaption[] =
    L"Zeduzazu " ZEDUZAZU_VERSION_WIDE_TEXT L" Fix Arac\u0131";
const wchar_t kAnaFormClass[] = L"TAnaFormF";

namespace {

constexpr int kClientWidth = 702;
constexpr int kClientHeight = 265;
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
constexpr int kStartImageIndex = 17;
constexpr COLORREF kRed = RGB(255, 0, 0);

const wchar_t kStartCaption[] = L"Zeduzazu Fix \u0130\u015flemine Ba\u015fla";
const wchar_t kLabel2Text[] =
    L"Delvent'i a\u00e7\u0131l\u0131\u015f\u0131nda \"G\u00fcncelleme "
    L"Hatas\u0131. (-90)\" vermesi durumunda kullan\u0131l\u0131r.";

}  // namespace

TAnaFormF::TAnaFormF() {
  // Settings the repair run relies on; it sets the extract options itself.
  ZipMaster1.Unattended = false;
  ZipMaster1.ExtrOptions = 0;
}

TAnaFormF::~TAnaFormF() { DestroyOwnWindow(); }

int TAnaFormF::Scaled(int value) const {
  return ui::ScaleByTextHeight(value, textHeight_);
}

bool TAnaFormF::Create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClassOnce(kAnaFormClass,
                    static_cast<HICON>(LoadImageW(
                        instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON),
                        IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR)));

  // Tahoma bold 8 pt; the layout follows its text height on this screen.
  font_.Create(L"Tahoma", -MulDiv(8, ui::ScreenDpi(), 72), true);
  textHeight_ = ui::ScreenTextHeight(font_.handle());
  if (textHeight_ <= 0) textHeight_ = ui::kDesignTextHeight;

  RECT outer{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  AdjustWindowRectEx(&outer, kFormStyle, FALSE, kFormExStyle);
  if (!Window::Create(kAnaFormClass, kAnaFormCaption, kFormStyle, kFormExStyle,
                      CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                      outer.bottom - outer.top, nullptr, nullptr))
    return false;
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.handle()),
               FALSE);

  RECT client{};
  GetClientRect(hwnd_, &client);
  if (!sPanel1.Create(hwnd_, client.right, client.bottom)) return false;
  HWND panel = sPanel1.hwnd();
  HFONT font = font_.handle();
  // Creation order is the Tab order: the edit, then the button.
  if (!Label1.Create(panel, app::kLabel1Id, L"Zeduzazu Dizini", Scaled(32),
                     Scaled(75), Scaled(111), Scaled(13), font))
    return false;
  Label2.color = kRed;
  if (!Label2.Create(panel, app::kLabel2Id, kLabel2Text, Scaled(32), Scaled(29),
                     Scaled(462), Scaled(13), font))
    return false;
  if (!EdtDelventDizin.Create(hwnd_, panel, app::kFolderEditId,
                              app::kFolderPickerId, Scaled(160), Scaled(72),
                              Scaled(489), Scaled(21), font))
    return false;
  if (!BtnSTART.Create(panel, app::kStartButtonId, kStartCaption, Scaled(241),
                       Scaled(152), Scaled(209), Scaled(57), font))
    return false;
  BtnSTART.SetHint(kStartCaption);
  if (sAlphaImageList1.CreateWithImageAt(kStartImageIndex, IDI_START_IMAGE))
    BtnSTART.SetImage(&sAlphaImageList1, kStartImageIndex);
  return true;
}

void TAnaFormF::Show() {
  ui::Guarded([this] { FormShow(); });
  RECT rc{};
  GetWindowRect(hwnd_, &rc);
  const ui::Point at = ui::CentredPosition(
      rc.right - rc.left, rc.bottom - rc.top, GetSystemMetrics(SM_CXSCREEN),
      GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_XVIRTUALSCREEN),
      GetSystemMetrics(SM_YVIRTUALSCREEN));
  SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  FocusControl(activeControl_ ? activeControl_ : EdtDelventDizin.edit());
}

void TAnaFormF::FormShow() {
  EdtDelventDizin.SetText(platform::DelventInstallLocation() + L"Delvent");
  FocusControl(BtnSTART.hwnd());
}

void TAnaFormF::BtnSTARTClick() {
  if (running_) return;
  // The window and its controls must outlive the run: a close asked for
  // meanwhile is only remembered, and carried out once the run has ended.
  struct RunScope {
    TAnaFormF& form;
    explicit RunScope(TAnaFormF& f) : form(f) { form.running_ = true; }
    ~RunScope() {
      form.running_ = false;
      if (form.closeRequested_) PostMessageW(form.hwnd_, WM_CLOSE, 0, 0);
    }
  } scope(*this);
  platform::WinRepairOperations ops(hwnd_, ZipMaster1);
  const app::WindowRunLog log(ops, FolderText());
  if (ResultFile.empty()) {
    repair::RepairRun(*this, ops);
    return;
  }
  app::RunSummary summary;
  summary.mode = L"pencere";
  repair::RunReport report;
  summary.exitCode = static_cast<int>(repair::RepairRun(*this, ops, &report));
  summary.Take(report);
  ops.Log(app::ReportResult(ResultFile, summary));
}

std::wstring TAnaFormF::FolderText() { return EdtDelventDizin.Text(); }

void TAnaFormF::SetStartEnabled(bool enabled) {
  EnableWindow(BtnSTART.hwnd(), enabled ? TRUE : FALSE);
  if (!enabled || GetActiveWindow() != hwnd_) return;
  // Disabling the focused button left the window without a focused control:
  // no focus at all, or (after a message window) the form itself. Enter and
  // Space would do nothing until Tab or a click; give it back to the button.
  const HWND focus = GetFocus();
  if (!focus || focus == hwnd_ || focus == sPanel1.hwnd())
    FocusControl(BtnSTART.hwnd());
}

void TAnaFormF::SetStartCaption(const std::wstring& caption) {
  BtnSTART.SetCaption(caption);
}

std::wstring TAnaFormF::StartHint() { return BtnSTART.Hint(); }

void TAnaFormF::RepaintStart() {
  RedrawWindow(BtnSTART.hwnd(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void TAnaFormF::FocusControl(HWND control) {
  activeControl_ = control;
  if (IsWindowVisible(hwnd_)) SetFocus(control);
}

LRESULT TAnaFormF::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      // Only the panel follows a resize; the controls keep their places.
      MoveWindow(sPanel1.hwnd(), 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) activeControl_ = focus;
      } else if (activeControl_ && IsWindowEnabled(activeControl_)) {
        SetFocus(activeControl_);
      }
      return 0;
    case WM_COMMAND: {
      const HWND from = reinterpret_cast<HWND>(lp);
      if (from == BtnSTART.hwnd() && HIWORD(wp) == BN_CLICKED) {
        if (IsWindowEnabled(from)) BtnSTARTClick();
        return 0;
      }
      // Enter reaches us as IDOK from the dialog manager: it presses the
      // start button only when that has the focus. Esc (IDCANCEL) does
      // nothing; the window has no default and no cancel button.
      if (LOWORD(wp) == IDOK && !from && GetFocus() == BtnSTART.hwnd() &&
          IsWindowEnabled(BtnSTART.hwnd())) {
        BtnSTARTClick();
        return 0;
      }
      return 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (item->hwndItem == BtnSTART.hwnd()) {
        BtnSTART.Draw(*item);
        return TRUE;
      }
      break;
    }
    case WM_SETCURSOR:
      // While the package unpacks, the hourglass over the whole window: the
      // controls ask their parents first.
      if (zip::WaitCursor::Shown() && LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      const HWND label = reinterpret_cast<HWND>(lp);
      SetTextColor(dc, label == Label2.hwnd ? Label2.color
                                            : GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
      if (running_) {
        closeRequested_ = true;
        return 0;
      }
      // Closed by the user: the program ends. (A window destroyed by the
      // destructor leaves no WM_QUIT behind for whoever runs a loop next.)
      DestroyWindow(hwnd_);
      PostQuitMessage(0);
      return 0;
  }
  return Window::HandleMessage(msg, wp, lp);
}
