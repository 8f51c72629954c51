#pragma once

#include "ui/WatchWindowOwners.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QWidget>

namespace testsupport {

// While it lives: the program's owner watcher over `main` (the stand-in for
// the main dialog), and the lines it writes (a window without an owner, a
// box not over the dialog on top).
class WatchedOwners
{
public:
    explicit WatchedOwners(const QWidget* main)
        : m_watch(main)
    {
        lines().clear();
        previous() = qInstallMessageHandler(note);
    }
    ~WatchedOwners() { qInstallMessageHandler(previous()); }
    WatchedOwners(const WatchedOwners&) = delete;
    WatchedOwners& operator=(const WatchedOwners&) = delete;

    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    static QtMessageHandler& previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }
    static void note(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QLatin1String(context.category) == QLatin1String("kelmora.ui.windows"))
            lines() << text;
        else if (previous())
            previous()(type, context, text);
    }

    ui::WatchWindowOwners m_watch;
};

} // namespace testsupport
