#pragma once

#include "ui/CChildDialog.h"
#include "ui/CDialogNC.h"

#include <QString>

#include <functional>

#include <vector>

class CInstrumentSetup;
class CSmallButton;
class QLabel;

namespace app {

// Stands in for a page of a subsystem that is not there yet: it says what
// the page will show and offers the page's ways out, each sending
// WM_NAVIGATE (kind, choice) like the real page. F1 to F4 pick the
// choices, Esc the last one (the way back). It holds the setup it was
// given until the next page takes it, and deletes it otherwise.
class PlaceholderPage : public CChildDialog
{
public:
    struct Choice
    {
        int textNumber = 0;           // language text of the button
        QString fixedText;            // used when textNumber is 0
        int choice = 0;               // lParam of WM_NAVIGATE; 0 = action below
        bool disconnectFirst = false; // WM_DISCONNECT_INSTRUMENT before leaving
        std::function<void(PlaceholderPage*)> action;
    };

    PlaceholderPage(int kind, const QString& description, std::vector<Choice> choices,
                    CInstrumentSetup* setup = nullptr);
    ~PlaceholderPage() override;

    BOOL OnInitDialog() override;
    void Layout() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);
    void OnChoice(int index);

    int Kind() const { return m_kind; }
    CInstrumentSetup* Setup() const { return m_setup; }
    CInstrumentSetup* TakeSetup();
    int ChoiceCount() const { return int(m_choices.size()); }
    CSmallButton* Button(int index) const { return m_buttons[std::size_t(index)]; }
    QString Description() const;

private:
    int m_kind;
    std::vector<Choice> m_choices;
    std::vector<CSmallButton*> m_buttons;
    QLabel* m_description;
    CInstrumentSetup* m_setup;
};

// Stands in for a dialog of a subsystem that is not there yet: a touch
// dialog that says what will be there and closes with IDOK.
class PlaceholderDialog : public CDialogNC
{
public:
    PlaceholderDialog(QWidget* parent, const QString& caption, const QString& description);
    BOOL OnInitDialog() override;
    LRESULT OnPanelKey(WPARAM key, LPARAM);

private:
    QLabel* m_description;
    CSmallButton* m_close;
};

} // namespace app
