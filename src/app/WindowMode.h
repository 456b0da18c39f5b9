#pragma once

namespace sonvera::app {

// Shows the error box (caption "Error") with the text; needs no running window.
void ShowStartupError(int argc, char** argv, const char* text);

// Starts the window toolkit, shows the main window and runs the message loop until it closes.
// Answers the exit code.
int RunWindowMode(int argc, char** argv);

}  // namespace sonvera::app
