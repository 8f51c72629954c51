#pragma once

#include "platform/MessageWindow.h"
#include "platform/PanelKeys.h"
#include "platform/Messages.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace apptest {

// Loads a one-language file into g_langDb whose standard button texts
// differ from Qt's own: 1 "Ja", 2 "Nein", 5 "Gut", 6 "Abbrechen".
void LoadButtonLanguage();

// A page-like window that notes the front-panel keys it receives.
class KeyTarget : public QWidget, public platform::MessageWindow
{
public:
    KeyTarget()
    {
        OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM) -> LRESULT {
            keys.push_back(static_cast<int>(k));
            shifts.push_back(platform::ShiftHeldWithKey());
            return 0;
        });
    }
    std::vector<int> keys;
    std::vector<bool> shifts;   // Shift held with each key, as the page reads it
};

// Runs check from inside the next modal loop once its dialog is up and
// active.
inline void WhenModal(std::function<void(QWidget*)> check)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && modal->isActiveWindow()) {
            poll->stop();
            poll->deleteLater();
            check(modal);
        }
    });
    poll->start();
}

} // namespace apptest
