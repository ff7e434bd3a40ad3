/*
 * Carries SIGTERM, SIGINT and SIGHUP out of a signal handler and into the Qt event loop through a
 * socket pair. The handler writes the signal's number as one byte to one end; a notifier on the
 * other end reads it and emits the matching Qt signal. The pair is state of the whole file,
 * because a handler is given no object to work on.
 */
#include "ProcessSignals.h"

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

ProcessSignals::ProcessSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (::read(signalPipe[1], &byte, 1) != 1)
            return;
        if (byte == SIGHUP)
            emit reloadRequested();
        else
            emit terminationRequested(byte);
    });
    // The handlers go in last, when the pair and the notifier are there to take a byte. If the
    // pair could not be made, the signals keep the actions they had.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

ProcessSignals::~ProcessSignals()
{
    // The default actions return before the descriptors close, so that a late signal does not make
    // onSignal write to a closed or reused number.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ProcessSignals::ignoreFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void ProcessSignals::ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

#else

ProcessSignals::ProcessSignals(QObject *parent) : QObject(parent) {}
ProcessSignals::~ProcessSignals() = default;
void ProcessSignals::ignoreFileSizeLimit() {}
void ProcessSignals::ignoreBrokenPipe() {}

#endif
