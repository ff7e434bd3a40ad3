/*
 * Shows messages and the capture file dialog with Qt widgets and turns the answers into the plain
 * numbers and FileChoice values of the interface. Questions hold the caller until answered;
 * notices are shown and left for the user to close. The exit code is kept as well as handed to Qt,
 * because main() may need it before an event loop runs.
 */
#include "WidgetPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// The texts carry their line breaks as CR LF or LF CR; show either as one break.
QString shownText(QString text)
{
    // The order copes with runs of breaks: LF CR LF CR becomes LF LF CR, then LF LF, still two
    // breaks.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
}

} // namespace

int WidgetPrompts::messageBox(const QString &text, const QString &title, int style)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(title);
    box.setText(shownText(text));
    // The bits under 0x70 choose the icon, the low four bits the buttons.
    switch (style & 0x70) {
    case MsgStyle::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgStyle::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgStyle::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgStyle::Information:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    const bool okCancel = (style & 0x0F) == 1;
    box.setStandardButtons(okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    // Cancel is 2 and everything else 1, so a box with OK alone gives 1.
    return box.exec() == QMessageBox::Cancel ? 2 : 1;
}

void WidgetPrompts::notify(const QString &text, const QString &title)
{
    // Not modal: the monitor goes on while the box stands.
    auto *box = new QMessageBox(QMessageBox::Warning, title, shownText(text), QMessageBox::Ok, m_parent);
    // Nobody keeps a pointer to the box, so it must free itself.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

FileChoice WidgetPrompts::chooseCaptureFile(const QString &presetName, const QStringList &filters, int filterIndex)
{
    QFileDialog dialog(m_parent, QStringLiteral("Capture calls to file"), QDir::currentPath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Capture appends; choosing an existing file is the normal case.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    // Counted from 1: index 1 selects filters.at(0), and an index outside the list leaves the
    // dialog's own choice.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));
    dialog.selectFile(presetName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FileChoice::cancelled();
    return FileChoice::chosen(dialog.selectedFiles().constFirst());
}

void WidgetPrompts::endProgram(int exitCode)
{
    // The first exit code stands; later calls change nothing.
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = exitCode;
    QCoreApplication::exit(exitCode);
}
