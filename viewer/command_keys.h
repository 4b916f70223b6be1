// The key wait and the key table of the command loop.
#pragma once

namespace viewer {

// Drops typed-ahead keys, idles until a key comes, draws the status line and
// reads the key into LastKey (and, after a 0, LastScanCode). Gives false,
// no key read, when standard input brought lines near the view's end.
bool WaitForKey();
// Gives the rest of the time slice to a multitasking host.
void IdleCall();
// Carries out LastKey (and LastScanCode) by the key table.
void DispatchKey();
// Alt-R: the whole screen drawn again, the title bar without its end glyphs.
void RedrawScreen();

}  // namespace viewer
