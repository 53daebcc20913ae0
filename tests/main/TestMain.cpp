// The main() of every test executable: a Qt application object (a QApplication for the
// window tests, offscreen unless a display is chosen), a private home for every folder
// the program writes to, then GoogleTest.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef KONFEX_GUI_TEST
#include <QApplication>
#endif

int main(int argc, char **argv)
{
#ifdef KONFEX_GUI_TEST
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // Every folder the program derives from the environment points into one temporary tree,
    // so tests never touch the user's files and never see each other's.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/konfex-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("KONFEX_COMMON_DIR", root + "/common");
    qputenv("KONFEX_COMMON_APPDATA_DIR", root + "/common-appdata");
    qputenv("KONFEX_DESKTOP_DIR", root + "/desktop");
    // The program takes its language from the environment where none is chosen: tests start
    // from none, so they see the default language whatever the developer's is.
    for (const char *variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES" })
        qunsetenv(variable);
    qputenv("LANG", "C.UTF-8");
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

#ifdef KONFEX_GUI_TEST
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
