// Putting part of the current OpenGL context's back buffer into its window
// without a whole buffer swap, where the window system offers it.
#pragma once

// True when the current context's window can take a part of its back buffer.
bool window_copy_available();

// Copies the back buffer's rectangle (x, y from the bottom left corner, as
// OpenGL counts) into the window; false when that cannot be done.
bool window_copy_area(int x, int y, int width, int height);
