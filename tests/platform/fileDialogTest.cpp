// The open-file dialog over Qt's file dialog: its file types, options and the path it gives back.

#include "platform/fileDialog.h"

#include "platform/platform.h"
#include "tests/platform/testWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// The test program gets a home and a configuration folder of its own, empty, before Qt starts and
// learns where they are: what the dialog would save lands there, and the user's own stay untouched.
// The processes that death tests start share their parent's, which removes it at the end.
struct PrivateHome {
    std::filesystem::path root;
    std::filesystem::path home;
    std::filesystem::path config;
    bool owned = false;

    PrivateHome()
    {
        if (const char* inherited = std::getenv("VISTREL_TEST_HOME")) {
            root = inherited;
        } else {
            char pattern[] = "/tmp/vistrel-home-XXXXXX";
            if (mkdtemp(pattern) == nullptr) {
                std::abort();
            }
            root = pattern;
            owned = true;
            setenv("VISTREL_TEST_HOME", pattern, 1);
        }
        home = root / "home";
        config = root / "config";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(config);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    ~PrivateHome()
    {
        if (owned) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    }
};

const PrivateHome privateHome;

// Every file and folder below a folder, as paths relative to it.
std::vector<std::string> entriesUnder(const std::filesystem::path& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        entries.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    return entries;
}

std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* const designFilter = "图片文件(*.bmp,*.jpg)|*.bmp;*.jpg\r\n";

TEST(FileDialogFilter, StoredFilterBecomesQtFilesTypes)
{
    struct Case {
        const char* filter;
        QStringList expected;
    };
    const Case cases[] = {
        {designFilter, {QStringLiteral("图片文件(*.bmp,*.jpg) (*.bmp *.jpg)")}},
        {"A|*.a|B|*.b;*.c||", {QStringLiteral("A (*.a)"), QStringLiteral("B (*.b *.c)")}},
        {"Pictures|*.bmp;*.jpg \t\r\n", {QStringLiteral("Pictures (*.bmp *.jpg)")}},
        {"", {}},
        {" \r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(toolkitNameFilters(parseFileTypes(c.filter)), c.expected);
    }
}

void touch(const std::filesystem::path& path, const std::string& contents = "x")
{
    std::ofstream(path, std::ios::binary) << contents;
}

// The names the dialog lists in its folder once it has read it.
QStringList listedNames(QFileDialog& dialog, int expectedCount)
{
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr) {
        return {};
    }
    (void)QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == expectedCount; }, 5000);
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    }
    names.sort();
    return names;
}

TEST(FileDialog, ListsBmpAndJpgFilesWhateverTheirLetterCase)
{
    initTestPlatform();
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    for (const char* name : {"a.BMP", "b.jpg", "c.JpG", "d.bmp", "photo.png", "notes.txt", "e.bmp.txt"}) {
        touch(root / name);
    }
    std::filesystem::create_directory(root / "sub");
    DesktopOpenFileDialog component(nullptr);
    component.filter = designFilter;
    component.initialFolder = root.string();
    QFileDialog dialog;
    component.configure(dialog);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(dialog.testOption(QFileDialog::HideNameFilterDetails));
    // The appended patterns are hidden: the list shows the stored description.
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("图片文件(*.bmp,*.jpg)"));
    const QStringList expected = {"a.BMP", "b.jpg", "c.JpG", "d.bmp", "sub"};
    EXPECT_EQ(listedNames(dialog, int(expected.size())), expected);
    endPlatform();
}

// Acts on the file dialog as soon as it is up.
void whenDialogOpens(std::function<void(QFileDialog&)> act)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start(10);
}

void typeAndConfirm(QFileDialog& dialog, const std::string& path)
{
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // As typed by a person into the focused field, which replaces the list's selection (offscreen the
    // field cannot hold the focus, so the selection is cleared here).
    dialog.findChild<QListView*>(QStringLiteral("listView"))->clearSelection();
    name->setText(QString::fromStdString(path));
    QMetaObject::invokeMethod(&dialog, "accept");
}

TEST(FileDialog, KeepsTheConfirmedPathWhateverItsLengthAndThroughCancels)
{
    initTestPlatform();
    QTemporaryDir folder;
    // Three folders of 30 CJK characters: a path far beyond 259 bytes.
    std::filesystem::path deep = folder.path().toStdString();
    for (int level = 0; level < 3; ++level) {
        std::string name;
        for (int i = 0; i < 30; ++i) {
            name += "图";
        }
        deep /= name + std::to_string(level);
    }
    std::filesystem::create_directories(deep);
    const std::string picture = (deep / "照片.bmp").string();
    const std::string hidden = (deep / "photo.png").string();
    touch(picture);
    touch(hidden);
    ASSERT_GT(picture.size(), 300u);

    QWidget owner;
    owner.show();
    DesktopOpenFileDialog component(&owner);
    component.filter = designFilter;

    whenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(component.open());
    EXPECT_EQ(component.fileName(), std::nullopt);

    QWidget* parent = nullptr;
    whenDialogOpens([&](QFileDialog& dialog) {
        parent = dialog.parentWidget();
        typeAndConfirm(dialog, picture);
    });
    EXPECT_TRUE(component.open());
    EXPECT_EQ(parent, &owner);
    EXPECT_EQ(component.fileName(), picture);

    // The next dialog opens in that folder with that name; a name the list hides is still accepted.
    QString folderShown;
    QString nameShown;
    whenDialogOpens([&](QFileDialog& dialog) {
        folderShown = dialog.directory().absolutePath();
        nameShown = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        typeAndConfirm(dialog, hidden);
    });
    EXPECT_TRUE(component.open());
    EXPECT_EQ(folderShown.toStdString(), deep.string());
    EXPECT_EQ(nameShown, QStringLiteral("照片.bmp"));
    EXPECT_EQ(component.fileName(), hidden);

    whenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(component.open());
    EXPECT_EQ(component.fileName(), hidden);
    endPlatform();
}

} // namespace

namespace {

// What a dialog showed when it came up: its folder, the name filled in and its view mode.
struct Shown {
    std::string folder;
    QString name;
    QFileDialog::ViewMode viewMode = QFileDialog::Detail;
};

// Opens the component's dialog, notes what it shows, then lets act close it.
Shown openAndNote(DesktopOpenFileDialog& component, const std::function<void(QFileDialog&)>& act,
                  bool& result)
{
    Shown shown;
    whenDialogOpens([&](QFileDialog& dialog) {
        shown.folder = dialog.directory().absolutePath().toStdString();
        shown.name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        shown.viewMode = dialog.viewMode();
        act(dialog);
    });
    result = component.open();
    return shown;
}

void cancel(QFileDialog& dialog)
{
    dialog.reject();
}

TEST(FileDialog, ReadsAndWritesNoSettingsFile)
{
    initTestPlatform();
    ASSERT_EQ(entriesUnder(privateHome.home), std::vector<std::string>{});
    ASSERT_EQ(entriesUnder(privateHome.config), std::vector<std::string>{});
    QTemporaryDir folder;
    const std::string picture = (std::filesystem::path(folder.path().toStdString()) / "a.bmp").string();
    touch(picture);
    // Qt keeps what a dialog saved in memory while the same settings are open anywhere in the process.
    const QSettings heldOpen(QSettings::UserScope, QStringLiteral("QtProject"));
    QWidget owner;
    owner.show();
    DesktopOpenFileDialog component(&owner);
    component.filter = designFilter;
    bool result = false;
    openAndNote(component, cancel, result);
    EXPECT_FALSE(result);
    openAndNote(
        component,
        [&](QFileDialog& dialog) {
            dialog.setViewMode(QFileDialog::List);
            typeAndConfirm(dialog, picture);
        },
        result);
    EXPECT_TRUE(result);
    EXPECT_EQ(openAndNote(component, cancel, result).viewMode, QFileDialog::Detail);
    QCoreApplication::processEvents();
    EXPECT_EQ(entriesUnder(privateHome.home), std::vector<std::string>{});
    EXPECT_EQ(entriesUnder(privateHome.config), std::vector<std::string>{});

    // Settings that Qt's dialog saved in an earlier run are not read: neither its last folder nor its
    // view, and the file stays as it was.
    const std::filesystem::path saved = privateHome.config / "QtProject.conf";
    const std::string savedText = "[FileDialog]\nlastVisited=file://" + folder.path().toStdString() +
                                  "\nviewMode=List\nhistory=file://" + folder.path().toStdString() + "\n";
    touch(saved, savedText);
    DesktopOpenFileDialog fresh(&owner);
    const Shown shown = openAndNote(fresh, cancel, result);
    EXPECT_EQ(shown.folder, privateHome.home.string());
    EXPECT_EQ(shown.viewMode, QFileDialog::Detail); // the toolkit's default
    EXPECT_EQ(contentsOf(saved), savedText);
    std::filesystem::remove(saved);
    endPlatform();
}

TEST(FileDialog, OpensInThePicturesFolderElseHomeThenWhereTheLastFileWas)
{
    initTestPlatform();
    QWidget owner;
    owner.show();
    const std::filesystem::path& home = privateHome.home;
    struct Case {
        const char* name;
        const char* folder;         // created below the home folder, if any
        const char* desktopSetting; // the desktop's pictures folder in user-dirs.dirs, if any
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"no pictures folder", nullptr, nullptr, home},
        {"Pictures", "Pictures", nullptr, home / "Pictures"},
        {"the desktop's own, in Chinese", "图片", "XDG_PICTURES_DIR=\"$HOME/图片\"\n", home / "图片"},
        {"the desktop's own, missing", "Pictures", "XDG_PICTURES_DIR=\"$HOME/图片\"\n", home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder != nullptr) {
            std::filesystem::create_directory(home / c.folder);
        }
        if (c.desktopSetting != nullptr) {
            touch(privateHome.config / "user-dirs.dirs", c.desktopSetting);
        }
        DesktopOpenFileDialog component(&owner);
        component.filter = designFilter;
        bool result = true;
        Shown shown = openAndNote(component, cancel, result);
        EXPECT_FALSE(result);
        EXPECT_EQ(shown.folder, c.expected.string());
        EXPECT_EQ(shown.name, QString());
        // A dialog that browsed elsewhere and was cancelled leaves the next one where it was.
        openAndNote(
            component,
            [](QFileDialog& dialog) {
                dialog.setDirectory(QDir::rootPath());
                dialog.reject();
            },
            result);
        shown = openAndNote(component, cancel, result);
        EXPECT_EQ(shown.folder, c.expected.string());
        std::error_code ignored;
        std::filesystem::remove(privateHome.config / "user-dirs.dirs", ignored);
        if (c.folder != nullptr) {
            std::filesystem::remove(home / c.folder);
        }
    }

    // Once a file is confirmed, the next dialog opens in its folder with its name, through cancels.
    QTemporaryDir folder;
    const std::filesystem::path elsewhere = folder.path().toStdString();
    touch(elsewhere / "b.jpg");
    DesktopOpenFileDialog component(&owner);
    component.filter = designFilter;
    bool result = false;
    openAndNote(
        component, [&](QFileDialog& dialog) { typeAndConfirm(dialog, (elsewhere / "b.jpg").string()); },
        result);
    ASSERT_TRUE(result);
    for (int round = 0; round < 2; ++round) {
        const Shown shown = openAndNote(
            component,
            [](QFileDialog& dialog) {
                dialog.setDirectory(QDir::rootPath());
                dialog.reject();
            },
            result);
        EXPECT_EQ(shown.folder, elsewhere.string());
        EXPECT_EQ(shown.name, QStringLiteral("b.jpg"));
    }
    // Its folder removed since, the dialog opens in the default one with the name still filled in.
    std::filesystem::remove_all(elsewhere);
    const Shown shown = openAndNote(component, cancel, result);
    EXPECT_EQ(shown.folder, home.string());
    EXPECT_EQ(shown.name, QStringLiteral("b.jpg"));
    endPlatform();
}

TEST(FileDialog, AConfirmedFileShowsTheBusyPointerUntilBackInTheLoopWithTheOwnerRepainted)
{
    initTestPlatform();
    QTemporaryDir folder;
    const std::string picture = (std::filesystem::path(folder.path().toStdString()) / "c.bmp").string();
    touch(picture);
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    PaintCounter counter;
    owner.installEventFilter(&counter);
    DesktopOpenFileDialog component(&owner);
    component.filter = designFilter;

    bool result = true;
    openAndNote(component, cancel, result);
    EXPECT_FALSE(result);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    int paintsWhileUp = 0;
    openAndNote(
        component,
        [&](QFileDialog& dialog) {
            paintsWhileUp = counter.paints;
            typeAndConfirm(dialog, picture);
        },
        result);
    EXPECT_TRUE(result);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_GT(counter.paints, paintsWhileUp);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    endPlatform();
}

} // namespace
