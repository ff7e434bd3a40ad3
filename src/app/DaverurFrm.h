#pragma once

#include "ExtensionRules.h"
#include "MonitorSession.h"

#include <QPixmap>
#include <QWidget>
#include <array>

class Prompts;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The main window: eight extension rows in a frame and four buttons. It shows the
// session's state and rows, hands clicks to its verbs and tells the user what failed;
// it owns none of the logic. The widgets keep
// the original's names as object names (Frame1, Dev_Img(k), Dev_Num(k), Capture,
// Sleep_Button, Help_Button, Command1, pic(0), pic(1)).
class DaverurFrm : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowCount = 8;

    DaverurFrm(MonitorSession &session, Prompts &prompts, QWidget *parent = nullptr);

    // Positions and sizes are kept in twips; 15 make a pixel at 96 dpi, and Qt scales
    // pixels with the screen.
    static int px(int twips) { return (twips + 7) / 15; }

    static QString helpText();

    QGroupBox *frame() const { return m_frame; }
    QLabel *hookImage(int row) const { return m_hookImages.at(static_cast<std::size_t>(row)); }
    QLineEdit *digitBox(int row) const { return m_digitBoxes.at(static_cast<std::size_t>(row)); }
    QPushButton *captureButton() const { return m_captureButton; }
    QPushButton *sleepButton() const { return m_sleepButton; }
    QPushButton *helpButton() const { return m_helpButton; }
    QPushButton *exitButton() const { return m_exitButton; }
    // The picture a row shows for a hook state: 0 on hook, 1 off hook.
    const QPixmap &hookPicture(int state) const { return m_hookPictures.at(static_cast<std::size_t>(state)); }

    void setExitCaption(const QString &caption);

    // A verb failed in a way the window cannot go on from: its box, then the end.
    void endAfter(const Outcome &failure);

public slots:
    void showRow(int row, const ExtensionRow &state);
    void showState(MonitorSession::State state);
    void showCapture(bool capturing, const QString &fileName);
    void captureClicked();
    void sleepClicked();
    void helpClicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Clicks count only while the session runs: not once it ends.
    bool running() const;

    MonitorSession &m_session;
    Prompts &m_prompts;
    std::array<QPixmap, 2> m_hookPictures;
    std::array<int, RowCount> m_shownHook; // -1 until a row is first shown
    QGroupBox *m_frame = nullptr;
    std::array<QLabel *, RowCount> m_hookImages{};
    std::array<QLineEdit *, RowCount> m_digitBoxes{};
    QPushButton *m_captureButton = nullptr;
    QPushButton *m_sleepButton = nullptr;
    QPushButton *m_helpButton = nullptr;
    QPushButton *m_exitButton = nullptr;
};
