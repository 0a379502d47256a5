// An X server of the test process's own: the pointer and the screen are
// shared by every process on an X server, and the display thread binds to
// DISPLAY once per process, so tests that read screen pixels or move the
// pointer start a private Xvfb (white root window) and point DISPLAY at it.
#pragma once

namespace testsupport {

// Starts the server on first use (once per process) and sets DISPLAY; it
// ends at process exit, after the display thread has left its loop. True
// when this process has a server of its own; false leaves DISPLAY as it was.
bool UsePrivateXServer();

}  // namespace testsupport
