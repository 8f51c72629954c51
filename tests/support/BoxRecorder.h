#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

namespace testsupport {

// Every message box shown while it lives, in the order shown: its text and
// owner. The box on top is answered (OK, or the button `answer` gives for
// its text) only once `answerWhen` has held for ten looks in a row, so that
// a box that would come with it, inside its loop, has the time to show.
class BoxRecorder : public QObject
{
public:
    struct Seen
    {
        QString text;
        QWidget* owner = nullptr;
    };

    explicit BoxRecorder(std::function<bool()> answerWhen = [] { return true; },
                         std::function<QMessageBox::StandardButton(const QString&)> answer = {})
        : m_answerWhen(std::move(answerWhen))
        , m_answer(std::move(answer))
    {
        qApp->installEventFilter(this);
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !m_answerWhen()) {
                m_held = 0;
                return;
            }
            if (++m_held < 10)
                return;
            m_held = 0;
            const QMessageBox::StandardButton b = m_answer ? m_answer(box->text()) : QMessageBox::Ok;
            if (QAbstractButton* button = box->button(b))
                button->click();
            else
                box->done(QMessageBox::Ok);
        });
        m_poll.start();
    }
    ~BoxRecorder() override { qApp->removeEventFilter(this); }

    static QStringList Texts(const std::vector<Seen>& boxes)
    {
        QStringList t;
        for (const Seen& b : boxes)
            t << b.text;
        return t;
    }
    QStringList texts() const { return Texts(seen); }
    bool anyOpen() const
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->isVisible();
    }

    std::vector<Seen> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched); box && box->isWindow())
                seen.push_back({box->text(), box->parentWidget()});
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<bool()> m_answerWhen;
    std::function<QMessageBox::StandardButton(const QString&)> m_answer;
    QTimer m_poll;
    int m_held = 0;
};

} // namespace testsupport
