#include "DaverurFrm.h"

#include "CaptureLog.h"
#include "DaverurError.h"
#include "Monitor.h"
#include "Pictures.h"
#include "Prompts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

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

void place(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(DaverurFrm::px(left), DaverurFrm::px(top), DaverurFrm::px(width), DaverurFrm::px(height));
}

} // namespace

DaverurFrm::DaverurFrm(Monitor &monitor, CaptureLog &capture, Prompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_monitor(monitor), m_capture(capture), m_prompts(prompts)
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

    Frame1 = new QGroupBox(QStringLiteral("Doru Doridoz"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    place(Frame1, 120, 120, 3975, 4335);

    const QStringList labels = {QStringLiteral("Label1(0)"), QStringLiteral("Label2"), QStringLiteral("Label3"),
                                QStringLiteral("Label4"),    QStringLiteral("Label5"), QStringLiteral("Label6"),
                                QStringLiteral("Label7"),    QStringLiteral("Label8")};
    const QFont digitsFont = sansSerifBold(9.75);
    for (int k = 0; k < 8; ++k) {
        auto *label = new QLabel(QStringLiteral("#%1").arg(21 + k), Frame1);
        label->setObjectName(labels.at(k));
        place(label, 120, 480 + 480 * k, 375, 255);

        Dev_Img[k] = new QLabel(Frame1);
        Dev_Img[k]->setObjectName(QStringLiteral("Dev_Img(%1)").arg(k));
        Dev_Img[k]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        place(Dev_Img[k], 600, 360 + 480 * k, 495, 495);

        // Row 0's box sits inside the frame, the others on the window, all above the frame.
        Dev_Num[k] = new QLineEdit(k == 0 ? static_cast<QWidget *>(Frame1) : this);
        Dev_Num[k]->setObjectName(QStringLiteral("Dev_Num(%1)").arg(k));
        Dev_Num[k]->setFont(digitsFont);
        Dev_Num[k]->setReadOnly(true);
        Dev_Num[k]->setEnabled(false);
        Dev_Num[k]->setFocusPolicy(Qt::NoFocus);
        if (k == 0)
            place(Dev_Num[k], 1320, 360, 2415, 375);
        else
            place(Dev_Num[k], 1440, 480 + 480 * k, 2415, 375);
        Dev_Num[k]->raise();
    }

    const QPalette buttonPalette = [] {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Button, QApplication::palette().color(QPalette::Base));
        return p;
    }();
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
    Capture = button("Capture", QStringLiteral("Capture on"), 120, 1215);
    Sleep_Button = button("Sleep_Button", QStringLiteral("Sleep"), 1440, 735);
    Help_Button = button("Help_Button", QStringLiteral("Help"), 2280, 735);
    Command1 = button("Command1", QStringLiteral("Exit"), 3120, 975);
    setTabOrder(Command1, Capture);
    setTabOrder(Capture, Sleep_Button);
    setTabOrder(Sleep_Button, Help_Button);
    setTabOrder(Help_Button, Command1);

    // The sources of the row pictures, below the client area and never shown.
    const QPixmap sources[2] = {Pictures::phoneOnHook(), Pictures::phoneOffHook()};
    for (int i = 0; i < 2; ++i) {
        pic[i] = new QLabel(this);
        pic[i]->setObjectName(QStringLiteral("pic(%1)").arg(i));
        pic[i]->setPixmap(sources[i]);
        place(pic[i], i == 0 ? 360 : 1320, 5520, 480, 480);
        pic[i]->hide();
    }

    connect(&m_monitor, &Monitor::rowChanged, this, &DaverurFrm::showRow);
    connect(&m_monitor, &Monitor::windowCaptionChanged, this, &QWidget::setWindowTitle);
    connect(&m_monitor, &Monitor::sleepCaptionChanged, Sleep_Button, &QPushButton::setText);
    connect(&m_capture, &CaptureLog::captureCaptionChanged, Capture, &QPushButton::setText);
    connect(&m_capture, &CaptureLog::frameCaptionChanged, Frame1, &QGroupBox::setTitle);
    connect(&m_monitor, &Monitor::exitDone, this, &QWidget::close);

    connect(Capture, &QPushButton::clicked, this, [this] { trapped([this] { m_capture.captureClicked(); }); });
    connect(Sleep_Button, &QPushButton::clicked, this, [this] { trapped([this] { m_monitor.sleepClicked(); }); });
    connect(Help_Button, &QPushButton::clicked, this, &DaverurFrm::helpClicked);
    connect(Command1, &QPushButton::clicked, this, [this] { trapped([this] { m_monitor.exitSequence(); }); });

    Command1->setFocus();
}

template <typename Handler> void DaverurFrm::trapped(Handler &&handler)
{
    if (m_monitor.ending())
        return;
    try {
        handler();
    } catch (const DaverurError &failure) {
        m_monitor.endAfterFailure(failure);
    } catch (const std::exception &failure) {
        m_monitor.endAfterFailure(DaverurError(QString::fromLocal8Bit(failure.what())));
    }
}

void DaverurFrm::setExitCaption(const QString &caption)
{
    Command1->setText(caption);
}

void DaverurFrm::showRow(int row)
{
    const ExtensionRow &r = m_monitor.row(row);
    Dev_Img[row]->setPixmap(pic[r.hook]->pixmap());
    Dev_Num[row]->setText(r.digits);
}

QString DaverurFrm::helpText()
{
    const QString b = QStringLiteral("\n\r");
    return QStringLiteral("Options for Daverur: (Build ") + QStringLiteral("030") + QStringLiteral(")") + b + b
           + QStringLiteral("-capture    Start Capture Mode automatically") + b
           + QStringLiteral("-old        old style (if every number = '0') ") + b + b
           + QStringLiteral("e.g 'daverur -capture -old'") + b;
}

void DaverurFrm::helpClicked()
{
    m_prompts.messageBox(helpText(), ApplicationTitle, MsgStyle::Question);
}

void DaverurFrm::closeEvent(QCloseEvent *event)
{
    // Closing by the title bar, the system menu, the keyboard or a termination signal
    // runs the exit sequence too, so the exchange is not left in diagnostic mode.
    if (!m_monitor.ending())
        trapped([this] { m_monitor.exitSequence(); });
    event->accept();
}
