// How many colours the user's terminal has: known once the terminal is taken
// over, guessed from the environment before (the final rows of a run that
// never took it).
#pragma once

namespace shell {

// The colours of the user's terminal: set by the session from the
// terminal's description when it takes the terminal over; 0 until then.
// Tests may set it.
extern int TerminalColourCount;

// The colours the final rows are written in: TerminalColourCount when known,
// else a guess from TERM and COLORTERM (256 for the 256-colour and direct
// colour terminals, 16 otherwise), or -1 for a dumb terminal (or no TERM),
// which gets no escape sequences at all.
int FinalRowsColourCount();

}  // namespace shell
