// Resource identifiers, shared by ZeduzazuFix.rc and the program.
#pragma once

// The lowest icon identifier: Windows takes it as the application icon.
#define IDI_APPLICATION_ICON 1
// The start button's image (place 17 of the window's image list).
#define IDI_START_IMAGE 200
