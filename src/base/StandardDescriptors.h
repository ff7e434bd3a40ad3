#pragma once

// Standard input, output and error may be closed when a program is started (`prog >&-`,
// a careless supervisor). The next file, socket or pipe opened would then take their
// number, and whatever the program prints would go into it: a call line into the signal
// pipe, a journal line into the capture file. Call first thing in main(), before anything
// opens a file: each closed one of the three is opened on the null device.
//
// False when one was closed and could not be opened; the program should end then.
bool makeStandardDescriptorsValid();
