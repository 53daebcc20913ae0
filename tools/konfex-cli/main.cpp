// konfex-cli: the command-line tool for scripted work with a module (info, read, get/set,
// write, diff). The work is TCliApp's; this block gives it the process's streams.
#include "CliApp.h"

#include "Common/Localizer.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("konfex-cli"));
    TLocalizer::Instance().Load(TLocalizer::DefaultFolder());

    QTextStream out(stdout);
    QTextStream err(stderr);
    TCliApp app(out, err);
    app.SetTerminal(::isatty(STDERR_FILENO) != 0);
    app.SetPasswordPrompt([] { return TCliApp::PromptPassword(stderr); });
    if (::isatty(STDIN_FILENO) != 0) {
        app.SetQuestion([](const QString &_Question) { return TCliApp::AskYesNo(stderr, _Question); });
        app.SetSecretPrompt([](const QString &_Label) { return TCliApp::PromptSecret(stderr, _Label); });
    }
    return app.Run(QCoreApplication::arguments().mid(1));
}
