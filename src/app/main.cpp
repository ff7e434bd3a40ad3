#include "Clock.h"
#include "DaverurProgram.h"
#include "Environment.h"
#include "InfoOptions.h"
#include "Pictures.h"
#include "ProcessSignals.h"
#include "StandardDescriptors.h"
#include "WidgetPrompts.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    if (!makeStandardDescriptorsValid())
        return 1;
    if (const std::optional<int> answered = answerInfoOption(argc, argv))
        return *answered;

    // The options are searched in the whole argument text as given, before Qt takes
    // its own options out of it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QApplication app(argc, argv);
    QApplication::setWindowIcon(Pictures::windowIcon());
    WidgetPrompts prompts;

    const Expected<Environment> environment = Environment::fromProcess(arguments);
    if (!environment) {
        prompts.messageBox(environment.description(), ApplicationTitle, MsgStyle::Stop);
        return 2;
    }

    // A file-size limit makes a capture write fail, which the capture log handles.
    ProcessSignals::ignoreFileSizeLimit();
    SystemClock clock;
    DaverurProgram program(*environment, prompts, clock);
    prompts.setParentWindow(&program.window());
    // SIGTERM and SIGINT close the window, which runs the exit sequence, so the exchange is
    // not left in diagnostic mode. Listened for before start-up, so that a request during
    // it is still answered once the window is up.
    ProcessSignals processSignals;
    QObject::connect(&processSignals, &ProcessSignals::terminationRequested, &program.window(), [&] {
        // Already ending (the fatal report's box waits for a person): end now.
        const MonitorSession::State state = program.session().state();
        if (state == MonitorSession::State::Ending || state == MonitorSession::State::Ended)
            QCoreApplication::exit(prompts.ended() ? prompts.exitCode() : 1);
        else
            program.window().close();
    });
    if (!program.load())
        return prompts.ended() ? prompts.exitCode() : 1;
    program.window().show();
    return QApplication::exec();
}
