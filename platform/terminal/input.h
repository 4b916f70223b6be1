// The terminal's input: what the terminal sends, read as it comes into the
// key decoder, with the Esc wait timed and typed-ahead input dropped on
// request. Reading and dropping are public (terminal.h); the session only
// asks for a fresh decoder when it takes a terminal over.
#pragma once

namespace shell {

// Forgets every half-read key.
void ResetInput();

}  // namespace shell
