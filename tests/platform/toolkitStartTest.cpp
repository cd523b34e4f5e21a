// How the toolkit starts: it takes no command-line arguments, which change nothing, and its dialogs
// speak the desktop's language while the window keeps its own captions and layout. Each run is a
// fresh process, since the toolkit reads its arguments and the locale once, when it starts.

#include "platform/fileDialog.h"
#include "platform/platform.h"
#include "tests/platform/testWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QStyle>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Counts the failed checks in the child process and becomes its exit code, so any failure makes
// EXPECT_EXIT see a nonzero code.
int problems = 0;

void expect(bool holds, const char* what)
{
    // Prints and counts instead of asserting, so every check runs and the total reaches the exit
    // code.
    if (!holds) {
        std::fprintf(stderr, "not so: %s\n", what);
        ++problems;
    }
}

// Builds the test window as the program builds its own and looks at it.
std::int32_t lookAtTheWindow()
{
    initTestPlatform();
    loadWindow(testWindowIdentifier);
    QWidget* window = shownWindowTitled("Vistrel");
    expect(window != nullptr, "the window is shown with its own caption");
    if (window != nullptr) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The design's 617 by 431 outer size, centred on the primary screen.
        const WindowPosition centred = centredWindowPosition(screen.width(), screen.height(), 617, 431);
        expect(window->frameGeometry() == QRect(centred.x, centred.y, 617, 431),
               "the window has its outer size and is centred");
        expect(window->layoutDirection() == Qt::LeftToRight, "the window is laid out left to right");
    }
    expect(QGuiApplication::platformName() == QLatin1String("offscreen"), "the platform is unchanged");
    expect(QApplication::layoutDirection() == Qt::LeftToRight, "the application is left to right");
    // "-style windows" was passed, so the active style must not be that one.
    expect(QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0,
           "the style is the desktop's");
    // argv[0] was another path and nine toolkit options followed, yet only the program's name is
    // seen.
    expect(QCoreApplication::arguments() == QStringList{QStringLiteral("vistrel")},
           "the toolkit sees the program's name alone");
    return 0;
}

TEST(ToolkitStart, ArgumentsForTheToolkitChangeNothing)
{
    // The threadsafe style re-executes the test binary for the child, so the toolkit starts afresh
    // there and reads its arguments and locale anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        char* arguments[] = {const_cast<char*>("/somewhere/else/renamed"),
                             const_cast<char*>("-qwindowtitle"),
                             const_cast<char*>("Other"),
                             const_cast<char*>("-qwindowgeometry"),
                             const_cast<char*>("200x100+0+0"),
                             const_cast<char*>("-style"),
                             const_cast<char*>("windows"),
                             const_cast<char*>("-reverse"),
                             const_cast<char*>("-platform"),
                             const_cast<char*>("minimal"),
                             nullptr};
        runProgram(10, arguments, lookAtTheWindow);
        // _Exit ends the child at once with the count, skipping static destructors and atexit
        // handlers; only a count of 0 passes.
        std::_Exit(problems);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

struct Language {
    const char* locale;
    const char* dialogTitle;
    bool rightToLeft;
};

// Set in the child before runProgram, because lookAtTheDialog takes no arguments.
const Language* language = nullptr;

std::int32_t lookAtTheDialog()
{
    initTestPlatform();
    loadWindow(testWindowIdentifier);
    QWidget* window = shownWindowTitled("Vistrel");
    expect(window != nullptr, "the window is shown with its own caption");
    if (window == nullptr) {
        return 0;
    }
    expect(window->layoutDirection() == Qt::LeftToRight, "the window is laid out left to right");
    DesktopOpenFileDialog component(window);
    QFileDialog dialog(window);
    component.configure(dialog);
    // After component.configure, the title must be the locale's expected text.
    expect(dialog.windowTitle() == QString::fromUtf8(language->dialogTitle),
           "the dialog's title is translated");
    expect((dialog.layoutDirection() == Qt::RightToLeft) == language->rightToLeft,
           "the dialog runs in the language's direction");
    return 0;
}

TEST(ToolkitStart, TheDialogSpeaksTheDesktopsLanguageWhileTheWindowKeepsItsOwn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Language languages[] = {
        {"C.UTF-8", "Open", false},
        {"zh_CN.UTF-8", "打开", false},
        {"ar_EG.UTF-8", "افتح", true},
    };
    for (const Language& c : languages) {
        SCOPED_TRACE(c.locale);
        const auto run = [&c] {
            // With LC_ALL, LC_MESSAGES and LANGUAGE removed, LANG alone chooses the locale.
            setenv("LANG", c.locale, 1);
            for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
                unsetenv(name);
            }
            language = &c;
            char name[] = "vistrel";
            char* arguments[] = {name, nullptr};
            runProgram(1, arguments, lookAtTheDialog);
            std::_Exit(problems);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
