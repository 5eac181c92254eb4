#pragma once

class QKeyEvent;

// Enter and Escape never close or confirm the launcher's own windows (the skin, its companion, the game
// window): they belong to the page. Accepts such a key press and returns true, so the window's
// keyPressEvent ends there; returns false for any other key, which goes on to the base class.
bool SwallowCloseKeys(QKeyEvent* pEvent);
