/*
 * Drives the taskbar button through the shell's taskbar list. The constructor obtains the list and
 * starts the indeterminate state, Show switches to real values, and the destructor clears the
 * button; a null list_ after a failed setup turns the later calls into no-ops.
 */
#include "platform/taskbar_progress.h"

#include <shobjidl.h>

#include "platform/shell_calls.h"

namespace platform {

TaskbarProgress::TaskbarProgress(HWND window) : window_(window) {
  if (!window_) return;
  void* list = nullptr;
  if (FAILED(sys::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ITaskbarList3, &list))) {
    return;
  }
  list_ = static_cast<ITaskbarList3*>(list);
  if (FAILED(list_->HrInit())) {
    list_->Release();
    list_ = nullptr;
    return;
  }
  list_->SetProgressState(window_, TBPF_INDETERMINATE);
}

TaskbarProgress::~TaskbarProgress() {
  if (!list_) return;
  list_->SetProgressState(window_, TBPF_NOPROGRESS);
  list_->Release();
}

void TaskbarProgress::Show(long long received, long long announced) {
  if (!list_ || announced <= 0) return;
  if (!sized_) {
    list_->SetProgressState(window_, TBPF_NORMAL);
    sized_ = true;
  }
  // Capped, so receiving more than was announced still shows a full bar.
  const long long done = received < announced ? received : announced;
  list_->SetProgressValue(window_, static_cast<ULONGLONG>(done),
                          static_cast<ULONGLONG>(announced));
}

}  // namespace platform
