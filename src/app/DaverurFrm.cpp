/*
 * Builds a fixed-size window from twip positions and keeps it in step with a monitoring session.
 * The session's signals rowChanged, stateChanged and captureChanged drive showRow, showState and
 * showCapture; the click handlers only call the session's verbs, so captions and titles follow
 * what the session reports, not the click itself. Exit and closing the window both lead to the
 * session's exit(), and the Ended state that follows closes the window. The session and the
 * prompts are held by reference and must outlive the window.
 */
#include "DaverurFrm.h"

#include "ExchangeVocabulary.h"
#include "Logging.h"
#include "Pictures.h"
#include "Prompts.h"
#include "WindowCaptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The families are tried in the order given, and the style hint guides the substitute when none of
// them is installed.
QFont sansSerifBold(qreal points)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// Coordinates are twips relative to the widget's parent, so the same numbers land elsewhere under
// the frame than under the window. Each value is rounded on its own: 255 becomes (255 + 7) / 15 =
// 17 pixels.
void place(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(DaverurFrm::px(left), DaverurFrm::px(top), DaverurFrm::px(width), DaverurFrm::px(height));
}

} // namespace

DaverurFrm::DaverurFrm(MonitorSession &session, Prompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_session(session), m_prompts(prompts)
{
    setObjectName(QStringLiteral("DaverurFrm"));
    setWindowTitle(QStringLiteral("Brelmo"));
    setWindowIcon(Pictures::windowIcon());
    setFont(sansSerifBold(8.25));
    QPalette grey = palette();
    const QColor lightGrey(192, 192, 192);
    grey.setColor(QPalette::Window, lightGrey);
    setPalette(grey);
    setAutoFillBackground(true);
    setGeometry(px(4515), px(1935), px(4215), px(5145));
    setFixedSize(px(4215), px(5145));

    // The order matters: a row's hook state, as a number, is the index into this array, 0 for on
    // hook and 1 for off hook.
    m_hookPictures = {Pictures::phoneOnHook(), Pictures::phoneOffHook()};
    // No hook state equals -1, so the first report for a row always sets its picture, even when
    // the handset is down.
    m_shownHook.fill(-1);

    m_frame = new QGroupBox(Captions::FrameIdle, this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    place(m_frame, 120, 120, 3975, 4335);

    const QStringList labels = {QStringLiteral("Label1(0)"), QStringLiteral("Label2"), QStringLiteral("Label3"),
                                QStringLiteral("Label4"),    QStringLiteral("Label5"), QStringLiteral("Label6"),
                                QStringLiteral("Label7"),    QStringLiteral("Label8")};
    const QFont digitsFont = sansSerifBold(9.75);
    // Rows are 480 twips, 32 pixels, apart. Row k stands for extension Ordel::FirstExtension + k,
    // and the same k indexes the labels, the pictures, the digit boxes and the rows the session
    // reports.
    for (int k = 0; k < RowCount; ++k) {
        auto *label = new QLabel(QStringLiteral("#%1").arg(Ordel::FirstExtension + k), m_frame);
        label->setObjectName(labels.at(k));
        place(label, 120, 480 + 480 * k, 375, 255);

        QLabel *image = new QLabel(m_frame);
        image->setObjectName(QStringLiteral("Dev_Img(%1)").arg(k));
        image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        place(image, 600, 360 + 480 * k, 495, 495);
        m_hookImages[k] = image;

        // Row 0's box sits inside the frame, the others on the window, all above the frame.
        QLineEdit *digits = new QLineEdit(k == 0 ? static_cast<QWidget *>(m_frame) : this);
        digits->setObjectName(QStringLiteral("Dev_Num(%1)").arg(k));
        digits->setFont(digitsFont);
        // The box only displays: text comes from showRow, and being disabled and without focus
        // keeps it out of the tab order set below.
        digits->setReadOnly(true);
        digits->setEnabled(false);
        digits->setFocusPolicy(Qt::NoFocus);
        // Both branches give one straight column. The frame starts at 120, 120 in the window, so
        // row 0 at 1320, 360 inside it appears at 1440, 480, just where the other formula would
        // put k = 0.
        if (k == 0)
            place(digits, 1320, 360, 2415, 375);
        else
            place(digits, 1440, 480 + 480 * k, 2415, 375);
        digits->raise();
        m_digitBoxes[k] = digits;
    }

    const QPalette buttonPalette = [] {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Button, QApplication::palette().color(QPalette::Base));
        return p;
    }();
    // The buttons share one line, differing only in left edge and width. Its top, 4560, lies below
    // the frame, which ends at 120 + 4335 = 4455.
    auto button = [&](const char *name, const QString &caption, int left, int width) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setPalette(buttonPalette);
        b->setFocusPolicy(Qt::StrongFocus);
        // Enter presses the focused button, as Space does; no button is the default.
        b->setAutoDefault(true);
        place(b, left, 4560, width, 495);
        return b;
    };
    m_captureButton = button("Capture", Captions::CaptureFirst, 120, 1215);
    m_sleepButton = button("Sleep_Button", Captions::Sleep, 1440, 735);
    m_helpButton = button("Help_Button", Captions::Help, 2280, 735);
    m_exitButton = button("Command1", Captions::Exit, 3120, 975);
    // The four calls close a ring that starts at the exit button, which also gets the first focus,
    // rather than following the order of creation or the left-to-right layout.
    setTabOrder(m_exitButton, m_captureButton);
    setTabOrder(m_captureButton, m_sleepButton);
    setTabOrder(m_sleepButton, m_helpButton);
    setTabOrder(m_helpButton, m_exitButton);

    // The two picture holders of the original, below the client area and never shown.
    for (int i = 0; i < 2; ++i) {
        auto *holder = new QLabel(this);
        holder->setObjectName(QStringLiteral("pic(%1)").arg(i));
        holder->setPixmap(m_hookPictures[i]);
        // A top of 5520 twips is pixel 368, while the window is only 343 pixels high.
        place(holder, i == 0 ? 360 : 1320, 5520, 480, 480);
        holder->hide();
    }

    // From here on the window changes with the session's signals; nothing is read from the session
    // at this point, so until the first signal it keeps the texts set above.
    connect(&m_session, &MonitorSession::rowChanged, this, &DaverurFrm::showRow);
    connect(&m_session, &MonitorSession::stateChanged, this, &DaverurFrm::showState);
    connect(&m_session, &MonitorSession::captureChanged, this, &DaverurFrm::showCapture);

    connect(m_captureButton, &QPushButton::clicked, this, &DaverurFrm::captureClicked);
    connect(m_sleepButton, &QPushButton::clicked, this, &DaverurFrm::sleepClicked);
    connect(m_helpButton, &QPushButton::clicked, this, &DaverurFrm::helpClicked);
    connect(m_exitButton, &QPushButton::clicked, this, [this] {
        if (running())
            m_session.exit();
    });

    m_exitButton->setFocus();
}

// Only Ending and Ended count as not running. Stopped, Asleep and WaitingForLine pass, so the
// buttons work and closing the window calls exit() in those states too.
bool DaverurFrm::running() const
{
    return m_session.state() != MonitorSession::State::Ending && m_session.state() != MonitorSession::State::Ended;
}

// The report comes before endProgram, so that the user is told the reason before the program is
// asked to end.
void DaverurFrm::endAfter(const Outcome &failure)
{
    m_prompts.show(SystemMessages::failure(failure.reason));
    m_prompts.endProgram(1);
}

void DaverurFrm::setExitCaption(const QString &caption)
{
    m_exitButton->setText(caption);
}

// The row must be 0 to RowCount - 1, because m_shownHook is indexed without a check, and the hook
// value must be 0 or 1, because hookPicture throws for anything else.
void DaverurFrm::showRow(int row, const ExtensionRow &r)
{
    // Only what changed is set: a busy line changes a row many times a second, and each
    // setting repaints.
    const int hook = static_cast<int>(r.hook);
    if (m_shownHook[static_cast<std::size_t>(row)] != hook) {
        hookImage(row)->setPixmap(hookPicture(hook));
        m_shownHook[static_cast<std::size_t>(row)] = hook;
    }
    if (digitBox(row)->text() != r.digits)
        digitBox(row)->setText(r.digits);
}

void DaverurFrm::showState(MonitorSession::State state)
{
    using State = MonitorSession::State;
    // Each state that sets the title sets the sleep button's caption as well, so coming from
    // Asleep to any of them also takes back the Activate caption. Stopped and Ending leave both as
    // they were.
    switch (state) {
    case State::Starting:
    case State::Up:
        setWindowTitle(Captions::Active);
        m_sleepButton->setText(Captions::Sleep);
        break;
    case State::WaitingForLine:
        setWindowTitle(Captions::NoLine);
        m_sleepButton->setText(Captions::Sleep);
        break;
    case State::Asleep:
        m_sleepButton->setText(Captions::Activate);
        setWindowTitle(Captions::Asleep);
        break;
    // By now running() is false, so the close() below passes straight through closeEvent without
    // calling exit() again.
    case State::Ended:
        // Ended in order (Exit, or the window closed): the window goes. After a failure
        // the program ends behind its report.
        if (m_session.failure().ok())
            close();
        break;
    case State::Stopped:
    case State::Ending:
        break;
    }
}

void DaverurFrm::showCapture(bool capturing, const QString &fileName)
{
    // The caption after a capture differs from the one the constructor sets, so the button shows
    // whether a capture has already been run.
    if (capturing) {
        m_captureButton->setText(Captions::CaptureRunning);
        m_frame->setTitle(Captions::frameWhileCapturing(fileName));
    } else {
        m_frame->setTitle(Captions::FrameIdle);
        m_captureButton->setText(Captions::CaptureAgain);
    }
}

void DaverurFrm::captureClicked()
{
    if (!running())
        return;
    // One button starts and stops: the session's own capture state decides which, not the caption.
    // A stop needs no dialog and returns before one is opened.
    if (m_session.capture().capturing()) {
        m_session.stopCapture();
        return;
    }
    const QString daily = m_session.dailyCaptureName();
    const FileChoice choice =
        m_prompts.chooseCaptureFile(daily, {QStringLiteral("Captures (*.cap)"), QStringLiteral("All Files (*)")}, 1);
    if (choice.result == FileChoice::Result::Failed) {
        // A dialog that fails ends the click, with nothing changed and nothing said.
        qCDebug(lcCapture) << "the capture file dialog failed:" << choice.description;
        return;
    }
    // Any result other than Chosen or Failed still starts a capture, under the daily name. The
    // flag passed along tells the session whether the name was the user's choice.
    const bool chosen = choice.result == FileChoice::Result::Chosen;
    const Outcome started = m_session.startCapture(chosen ? choice.file : daily, chosen);
    // Only a capture file failure is reported here, and the program goes on after it, unlike a
    // failed sleep or activate.
    if (started.failure == Outcome::Failure::CaptureFile)
        m_prompts.show(SystemMessages::captureCannotOpen());
}

void DaverurFrm::sleepClicked()
{
    if (!running())
        return;
    // The state is read at the click, so the verb fits the session even if the caption was changed
    // from outside.
    const Outcome outcome =
        m_session.state() == MonitorSession::State::Asleep ? m_session.activate() : m_session.sleep();
    // NotNow leaves everything as it is, and the user can click again later. Any other failure is
    // final: endAfter reports it and ends the program.
    if (!outcome.ok() && outcome.failure != Outcome::Failure::NotNow)
        endAfter(outcome);
}

QString DaverurFrm::helpText()
{
    const QString b = QStringLiteral("\n\r");
    return QStringLiteral("Options for Daverur: (Build ") + QStringLiteral("030") + QStringLiteral(")") + b + b
           + QStringLiteral("-capture    Start Capture Mode automatically") + b
           + QStringLiteral("-old        old style (if every number = '0') ") + b + b
           + QStringLiteral("e.g 'daverur -capture -old'") + b;
}

// There is no running() test as in the other handlers, because help does not touch the session.
void DaverurFrm::helpClicked()
{
    m_prompts.messageBox(helpText(), ApplicationTitle, MsgStyle::Question);
}

void DaverurFrm::closeEvent(QCloseEvent *event)
{
    // Closing by the title bar, the system menu, the keyboard or a termination signal
    // runs the exit sequence too, so the exchange is not left in diagnostic mode. The
    // window goes once the sequence has ended (showState), not before: the program ends
    // with its last window.
    if (running()) {
        // exit() may finish within this call or go on after it, so the state is read again
        // afterwards. If it is not yet Ended, the close is refused now and showState closes the
        // window later.
        m_session.exit();
        // Ending, or kept until the line's present steps have run.
        if (m_session.state() != MonitorSession::State::Ended) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
