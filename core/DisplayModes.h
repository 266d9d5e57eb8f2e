#pragma once
// The colour depth of the primary display: read the current mode, list the
// depths offered at a size, switch to another depth at that size (over the
// installed display layer). Failures come back as results; the options
// window shows them. On X11 a depth other than the server's cannot be
// switched to, so such a change reports false. UI thread.

[[nodiscard]] bool GetCurrentDisplayMode(int& bitsPerPixel, int& width, int& height, int& frequency);
void GetAvailableColorDepths(bool& has16, bool& has24, bool& has32, int width, int height);
// restartNeeded is only ever set here, never cleared: the caller clears it.
[[nodiscard]] bool ChangeColorDepth(bool& restartNeeded, int bitsPerPixel, int width, int height, int frequency);
