#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

namespace testsupport {

// Closes the next message box shown after construction and keeps its text,
// icon and owner; whileShown, when set, runs while the box is up, before it
// is closed.
struct BoxCatcher
{
    std::function<void()> whileShown;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    bool seen = false;
    QTimer poll;

    BoxCatcher()
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            text = box->text();
            icon = box->icon();
            owner = box->parentWidget();
            seen = true;
            if (whileShown)
                whileShown();
            box->done(QMessageBox::Ok);
        });
        poll.start();
    }
};

} // namespace testsupport
