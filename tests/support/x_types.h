// The Xlib names that the support headers use, declared as Xlib declares them, so
// that those headers need not include Xlib: its macros (None, Bool, Status) break
// GoogleTest's headers when they come first.
#pragma once

typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned char KeyCode;
