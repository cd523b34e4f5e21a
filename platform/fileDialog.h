#pragma once

#include "display/dialog/openFileDialog.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QFileDialog;

// Qt reads a filter's patterns from the parenthesised part at its end, separated by spaces. Each file
// type keeps its description as it stands and gets its patterns appended in that form:
// "图片文件(*.bmp,*.jpg)" with "*.bmp", "*.jpg" becomes "图片文件(*.bmp,*.jpg) (*.bmp *.jpg)". The
// dialog hides the appended part, so the list shows the stored description.
QStringList toolkitNameFilters(const std::vector<FileType>& types);

// Readies the toolkit's own dialogs once the application object exists: their words follow the
// desktop's language (Qt's translations for the user's locale), and the settings file in which Qt's
// file dialog keeps its last folder, history and view is neither read nor written.
void prepareToolkitDialogs();

// The folder a dialog opens in while no file has been confirmed: the user's pictures folder when it
// exists, else the home folder.
QString desktopDefaultFolder();

// The desktop's open-file dialog behind the dialog component: one existing file in an existing
// folder, owned by the window the component sits in.
class DesktopOpenFileDialog : public OpenFileDialog {
  public:
    explicit DesktopOpenFileDialog(QWidget* owner);

    // After a confirmed file the caller goes on to load it, which can take a second or more: until
    // control is back in the event loop the pointer shows the busy shape, and the owner window has
    // been repainted where the dialog was before open() returns. No input is delivered meanwhile.
    bool open() override;

    // Sets up a dialog as open() shows it: options, file types, the previous file (else the initial
    // or the desktop's default folder) and title.
    void configure(QFileDialog& dialog) const;

    // Takes the dialog's outcome: a confirmed file becomes fileName; anything else leaves it as it was.
    bool accept(const QFileDialog& dialog, bool confirmed);

  private:
    QPointer<QWidget> owner_;
};
