#pragma once

#include "ui/CDialogNC.h"

#include <QStringList>

#include <array>

class CSmallButton;
class QLabel;
class QRadioButton;

// Two to five named options; the chosen index is stored as a REG_DWORD
// under the product key (an empty value name stores it in the key's
// unnamed value). The caller runs it modally and reads choice after IDOK.
class CDLG_OptionSelect : public CDialogNC
{
public:
    static constexpr int IDD = 104;
    static constexpr int IDC_FIRST_OPTION = 1374;   // 1374..1378
    static constexpr int IDC_TITLE = 1373;
    static constexpr int IDC_SAVE = 1023;
    static constexpr int IDC_CANCEL = 1076;
    static constexpr int MaxOptions = 5;

    // Options 1 and 2 are always used; 3, 4 and 5 in that order up to the
    // first empty text.
    CDLG_OptionSelect(QWidget* parent, const QString& option1, const QString& option2,
                      const QString& option3 = QString(), const QString& option4 = QString(),
                      const QString& option5 = QString());

    void SetTitle(const QString& title) { m_title = title; }
    void SetRegistryValue(const QString& valueName) { m_valueName = valueName; }

    BOOL OnInitDialog() override;
    void OnOption(int index);
    void OnSave();
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    // The window size for n options: 400 x (n x 20 + 160); wider when an
    // option's text needs it.
    static QSize WindowSizeFor(int optionCount) { return QSize(400, optionCount * 20 + 160); }

    std::uint16_t choice = 0;

    int OptionCount() const { return int(m_options.size()); }
    QRadioButton* Radio(int index) const { return m_radios[std::size_t(index)]; }
    CSmallButton* SaveButton() const { return m_save; }
    CSmallButton* CancelButton() const { return m_cancelButton; }
    QLabel* TitleLabel() const { return m_titleLabel; }

protected:
    void OnPaintClient(QPainter& painter) override;

private:
    void layoutControls();
    // The width of the widest option's radio button, at least 100 pixels.
    int optionWidth() const;
    // The bottom of the title, where the navy line goes under it.
    int titleBottom() const;
    void loadChoice();
    void checkOnly(int index);

    QStringList m_options;
    QString m_title;
    QString m_valueName;
    std::array<QRadioButton*, MaxOptions> m_radios{};
    QLabel* m_titleLabel;
    CSmallButton* m_save;
    CSmallButton* m_cancelButton;
};
