/*
 * Generates main() for a test program, with QApplication where widgets are linked and
 * QCoreApplication otherwise. The platform default is set first because the application's
 * constructor reads it. The engine is then prepared, the application made, and the browser factory
 * stored, all before the test object is constructed.
 */
#pragma once

#include <QTest>

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(QUILLMERE_TEST_ENGINE)
#include "browser/Engine.h"
#include "browser/WebEngineBrowserView.h"
#include "support/RealBrowsers.h"
#define QUILLMERE_PREPARE_ENGINE() browser::prepareEngine()
// Fills the global that WindowFixture::open() checks before it uses real browsers.
#define QUILLMERE_OFFER_ENGINE() (realBrowsers = browser::webEngineBrowserFactory())
#else
// Does nothing, so main() keeps one form without the engine.
#define QUILLMERE_PREPARE_ENGINE() (void)0
#define QUILLMERE_OFFER_ENGINE() (void)0
#endif

// QTEST_MAIN, headless unless told otherwise; tests that link the engine prepare it as the
// program does and offer its browsers to the window fixture.
#define QUILLMERE_TEST_MAIN(TestObject)                     \
    int main(int argc, char **argv)                         \
    {                                                       \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) \
            qputenv("QT_QPA_PLATFORM", "offscreen");        \
        QUILLMERE_PREPARE_ENGINE();                         \
        TestApplication app(argc, argv);                    \
        QUILLMERE_OFFER_ENGINE();                           \
        TestObject tc;                                      \
        QTEST_SET_MAIN_SOURCE_PATH                          \
        return QTest::qExec(&tc, argc, argv);               \
    }
