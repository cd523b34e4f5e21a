#include "platform/fileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>
#include <algorithm>

QStringList toolkitNameFilters(const std::vector<FileType>& types)
{
    QStringList filters;
    for (const FileType& type : types) {
        QStringList patterns;
        for (const std::string& pattern : type.patterns) {
            patterns << QString::fromStdString(pattern);
        }
        filters << QString::fromStdString(type.description) + QStringLiteral(" (") +
                       patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

void prepareToolkitDialogs()
{
    // Qt's file dialog restores and saves its state in QtProject.conf, in the user's and the system's
    // configuration folders, whatever the program asks. The program reads no configuration and saves
    // nothing, so every settings file of the toolkit is looked for below /dev/null, where none can be
    // read or created.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
        }
    }
    // The dialog's own words (buttons, labels, its default title, its messages) in the desktop's
    // language; without translations for it they stay English.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

QString desktopDefaultFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) {
        return pictures;
    }
    return QDir::homePath();
}

DesktopOpenFileDialog::DesktopOpenFileDialog(QWidget* owner) : owner_(owner) {}

void DesktopOpenFileDialog::configure(QFileDialog& dialog) const
{
    // Qt's own dialog behaves alike on every desktop: it hides the appended patterns, matches them
    // ignoring letter case and has no read-only box.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile); // one file, which must exist in a folder that exists
    dialog.setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot);

    const QStringList filters = toolkitNameFilters(parseFileTypes(filter));
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const auto first = std::clamp<qsizetype>(firstFileType, 0, filters.size() - 1);
        dialog.selectNameFilter(filters[first]);
    }
    if (!title.empty()) {
        dialog.setWindowTitle(QString::fromStdString(title));
    }
    if (!defaultExtension.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(defaultExtension));
    }
    // The previous file opens the dialog in its folder with its name filled in. Every dialog is given
    // its folder: none is remembered from one dialog to the next, so a cancelled one changes nothing.
    const QString previous = QFile::decodeName(QByteArray::fromStdString(confirmedPath));
    if (!previous.isEmpty() && QFileInfo(previous).absoluteDir().exists()) {
        dialog.selectFile(previous);
        return;
    }
    dialog.setDirectory(initialFolder.empty() ? desktopDefaultFolder()
                                              : QFile::decodeName(QByteArray::fromStdString(initialFolder)));
    // A folder removed since keeps at least the name.
    if (!previous.isEmpty()) {
        dialog.selectFile(QFileInfo(previous).fileName());
    }
}

bool DesktopOpenFileDialog::accept(const QFileDialog& dialog, bool confirmed)
{
    const QStringList chosen = dialog.selectedFiles();
    if (!confirmed || chosen.isEmpty() || chosen.first().isEmpty()) {
        return false;
    }
    // The path in the file system's own bytes, whatever its length.
    confirmedPath = QFile::encodeName(chosen.first()).toStdString();
    return true;
}

bool DesktopOpenFileDialog::open()
{
    bool accepted = false;
    {
        QFileDialog dialog(owner_);
        configure(dialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        const bool confirmed = dialog.exec() == QDialog::Accepted;
        accepted = accept(dialog, confirmed);
    }
    // On its way out the dialog saved its state (view, history, last folder); no file took it, but Qt
    // keeps it in memory while the same settings are open anywhere in the process. Each dialog starts
    // afresh: only fileName carries over.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).clear();
    if (!accepted) {
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (owner_ != nullptr) {
        owner_->window()->repaint();
    }
    // The new pointer and any paint still pending reach the screen now. Input waits, so no handler runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Posted after that: delivered once the caller has returned to the event loop.
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::restoreOverrideCursor(); }, Qt::QueuedConnection);
    return true;
}
