// The download's progress on the window's taskbar button.
#pragma once

#include <windows.h>

struct ITaskbarList3;

namespace platform {

/// Shows a transfer's progress on `window`'s taskbar button for its life:
/// indeterminate until the size is known, then the share received; cleared
/// when it ends. Does nothing without a window or where the shell has no
/// taskbar list. For the window's thread, with COM initialised.
class TaskbarProgress {
 public:
  explicit TaskbarProgress(HWND window);
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  /// `announced` < 0 (or 0): the size is not known yet.
  void Show(long long received, long long announced);

 private:
  HWND window_;
  ITaskbarList3* list_ = nullptr;
  bool sized_ = false;
};

}  // namespace platform
