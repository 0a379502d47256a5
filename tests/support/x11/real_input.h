// Input as a person gives it: pointer motion, button presses and key
// strokes sent to the X server through its test extension (XTest), so they
// reach the programs on that server the way a mouse and a keyboard would.
// Coordinates are screen coordinates.
#pragma once

#include <string>

struct _XDisplay;

namespace testsupport {

class RealInput {
public:
    // Connects to the X server that DISPLAY names.
    RealInput();
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    // Connected, and the server has the test extension.
    bool Ready() const { return ready_; }

    void MovePointer(int x, int y);
    // Moves there, then presses and releases the left button.
    void Click(int x, int y);
    // Presses and releases the keys of the text (printable ASCII; upper case
    // and shifted symbols with Shift held).
    void Type(const std::string& text);
    // Presses and releases the key of an X key symbol name ("Return",
    // "Escape", "Tab").
    void PressKey(const char* keysymName);

private:
    void Stroke(unsigned long keysym, bool shifted);

    ::_XDisplay* display_ = nullptr;
    bool ready_ = false;
};

}  // namespace testsupport
