#pragma once

// What the desktop tells about the session the program runs in.

// True when assistive technology (a screen reader) is listening. Needs the application
// object; before it exists the answer is False. Forms then make static texts reachable by
// the keyboard.
bool IsScreenReaderActive();
