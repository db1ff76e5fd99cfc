// The sign that a build's folder is in use on Linux, which a start that removes other builds'
// folders must respect.
//
// The launcher becomes the program (execve), so no launcher process is left to hold a sign while
// the program runs: the program holds it without knowing. The start opens its extraction folder
// once more, through the descriptor it checked, on a descriptor without O_CLOEXEC that passes
// through the execve and to every child the program forks, and takes an open file description's
// read lock (F_OFD_SETLK) on it. The kernel drops the lock when the last process holding that
// descriptor ends, however it ends; a remover that finds any such lock on a folder leaves it alone.
// So whatever runs from a folder keeps it: the program, a rebuilt program of the same version, and
// another product's program that shares the folder.
//
// A record lock rather than flock: the folder carries the extraction lock (flock LOCK_EX while a
// start checks and writes it), and the two kinds do not meet, so a second start of a running
// build does not wait for the first program to end.
//
// The sign is taken under the extraction lock, and a remover takes that lock (without waiting)
// before it looks for the sign: no start can be between its files' check and its sign while a
// remover looks. A program that closes every descriptor it inherited drops the sign with it.
#pragma once

// Best effort: returns the descriptor that holds the sign (never closed; the program starts
// through it), or -1 when it could not be had.
int markBuildInUse(int folder);

// Whether a running program holds the sign on the open folder `folder`. A folder whose locks cannot
// be asked about counts as in use.
bool buildInUse(int folder);
