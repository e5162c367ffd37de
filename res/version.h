// The program's version, for VERSIONINFO.
#pragma once

#define ZEDUZAZU_VERSION_NUMBERS 26, 2, 12, 0
#define ZEDUZAZU_VERSION_TEXT "26.02.12"
