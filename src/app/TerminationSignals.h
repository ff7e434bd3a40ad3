#pragma once

class QWidget;

// SIGTERM and SIGINT close the window, which runs the exit sequence, instead of killing
// the program with the exchange left in diagnostic mode. Does nothing where there are
// no such signals.
void closeOnTerminationSignals(QWidget *window);
