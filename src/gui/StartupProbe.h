#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

class TConnectionManager;
class TfrmMain;

// The measuring switches of the start-up benchmark (bench/BenchStartup): the program prints
// what it measured on standard output and closes its window the ordinary way, so the
// tear-down runs as after a user's close.
//   --quit-when-shown  "shown_epoch_ms=" once the main window is shown and the event loop idle
//   --read-and-quit    connects over USB (the demo module), reads the whole configuration and
//                      prints "read_ok=", "read_ms=" and "rss_kb=" (resident memory after it)
//   --screenshots=DIR  the pictures of the README: the connection page, the progress window
//                      during a read and configuration pages with the module's data
class TStartupProbe : public QObject
{
    Q_OBJECT
public:
    TStartupProbe(TfrmMain &_Window, TConnectionManager &_Connection);

    void QuitWhenShown();
    void ReadAndQuit(const QString &_Password);
    void ScreenshotsAndQuit(const QString &_Password, const QString &_Folder);

    // The resident set of this process in KiB (0 when it cannot be read).
    static qint64 ResidentKiB();

private:
    void Print(const QString &_Line);
    // Connects with _Password, opens the general settings and calls _Ready once reading is
    // offered.
    void ConnectThen(const QString &_Password, std::function<void()> _Ready);
    void Grab(QWidget *_Widget, const QString &_FileName);
    void Quit();

    TfrmMain &m_Window;
    QString m_Folder;
    TConnectionManager &m_Connection;
};
