#pragma once

#include <QWidget>
#include <array>

class CaptureLog;
class Monitor;
class Prompts;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The main window: eight extension rows in a frame and four buttons. It shows the
// monitor's state and hands clicks to it; it owns none of the logic.
class DaverurFrm : public QWidget {
    Q_OBJECT
public:
    DaverurFrm(Monitor &monitor, CaptureLog &capture, Prompts &prompts, QWidget *parent = nullptr);

    // Positions and sizes are kept in twips; 15 make a pixel at 96 dpi, and Qt scales
    // pixels with the screen.
    static int px(int twips) { return (twips + 7) / 15; }

    static QString helpText();

    QGroupBox *Frame1;
    std::array<QLabel *, 8> Dev_Img{};
    std::array<QLineEdit *, 8> Dev_Num{};
    std::array<QLabel *, 2> pic{};
    QPushButton *Capture;
    QPushButton *Sleep_Button;
    QPushButton *Help_Button;
    QPushButton *Command1;

    void setExitCaption(const QString &caption);

public slots:
    void showRow(int row);
    void helpClicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs a click handler; a failure it does not trap itself ends the program.
    template <typename Handler> void trapped(Handler &&handler);

    Monitor &m_monitor;
    CaptureLog &m_capture;
    Prompts &m_prompts;
};
