// Control identifiers of the main window, shared with the end-to-end driver
// that finds the controls by them. None may be IDOK (1) or IDCANCEL (2): the
// dialog manager sends those for Enter and Esc.
#pragma once

namespace app {
constexpr int kLabel1Id = 1001;
constexpr int kLabel2Id = 1002;
constexpr int kFolderEditId = 1003;
constexpr int kStartButtonId = 1004;
constexpr int kFolderPickerId = 1005;
}  // namespace app
