// The presentation cycle: one picture prepared, made visible when it is due, recorded and
// captioned; the waits in it poll the events and carry out what they ask. Failures are
// reported on standard error and the picture is dropped.
#pragma once

// Shows path by the settings in the show state.
void showPicture(const char *path);

// Waits until span ms after lastShowTicks, polling events at least every 5 ms, and returns
// early when a skip or an immediate advance is requested. Returns the ms waited, or, when
// nothing was left to wait, zero or minus the lateness.
int waitUntilDue(int span);
