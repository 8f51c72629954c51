#pragma once

// Helpers of the main-dialog and settings tests: the program's own English
// texts, a stand-in page for the pages of other subsystems, and a way to
// act inside the next modal loop.

#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"
#include "ui/CChildDialog.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <map>

class CInstrumentSetup;

namespace maindlgtest {

// English from resources/lang, plus a second language with the given texts
// when any are given.
inline bool LoadLanguages(const std::map<int, QString>& secondTexts = {})
{
    QStringList errors;
    app::LanguageSource en;
    if (!app::readLanguageFolder(qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/resources/lang/en"),
                                 en, errors))
        return false;
    std::vector<app::LanguageSource> languages{en};
    if (!secondTexts.empty()) {
        app::LanguageSource second;
        second.key = QStringLiteral("Zweite");
        second.fontNames[0] = QStringLiteral("DejaVu Sans");
        second.texts = secondTexts;
        languages.push_back(second);
    }
    return g_langDb.LoadLanguageData(app::buildLanguageFile(languages, &errors)) != 0;
}

// A page of another subsystem as the factory makes it.
class FakePage : public CChildDialog
{
public:
    FakePage(QString what, CInstrumentSetup* setup = nullptr)
        : CChildDialog(0, nullptr, FALSE), what(std::move(what)), setup(setup)
    {
        Create();
    }
    void Layout() override { ++layouts; }
    void OnResizeDone() override { ++resizeDone; }

    QString what;
    CInstrumentSetup* setup;
    int layouts = 0;
    int resizeDone = 0;
};

// Runs check from inside the next modal loop once its dialog is up.
inline void WhenModal(std::function<void(QWidget*)> check)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            poll->stop();
            poll->deleteLater();
            check(modal);
        }
    });
    poll->start();
}

} // namespace maindlgtest
