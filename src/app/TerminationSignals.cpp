/*
 * On Unix, turns SIGTERM and SIGINT into an ordinary close of the window: the handler writes a
 * byte to a socket pair, and a notifier on the other end closes the window from the event loop.
 */
#include "TerminationSignals.h"

#include <QPointer>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

void closeOnTerminationSignals(QWidget *window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char byte;
        // Takes the byte out, or the notifier would fire again at once.
        [[maybe_unused]] const auto got = ::read(signalPipe[1], &byte, 1);
        if (target)
            target->close();
    });
    // Installed last, when the pair and the notifier are there to carry the byte.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
#else
void closeOnTerminationSignals(QWidget *) {}
#endif
