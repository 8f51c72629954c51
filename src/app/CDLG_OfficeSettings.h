#pragma once

#include "ui/CChildDialog.h"

#include <QPointer>

class CSmallButton;
class QComboBox;
class QEventLoop;
class QLabel;
class QRadioButton;

// The office settings page: the language and unit the maker's office
// software takes at its next start ("HalvicNewLang", "HalvicNewMU" under
// "Software\TARVEN"), the user's default printer and the printing of the
// colour palette. Run modally over the dimming window; DONE stores and
// closes it.
class CDLG_OfficeSettings : public CChildDialog
{
public:
    static constexpr int IDD = 284;
    static constexpr int IDC_LABEL_LANGUAGE = 1110;
    static constexpr int IDC_LABEL_UNIT = 1013;
    static constexpr int IDC_LABEL_PRINTER = 1014;
    static constexpr int IDC_LABEL_PALETTE = 1015;
    static constexpr int IDC_LANGUAGES = 1042;
    static constexpr int IDC_PRINTERS = 1041;
    static constexpr int IDC_METRIC = 1112;
    static constexpr int IDC_IMPERIAL = 1113;
    static constexpr int IDC_YES = 1114;
    static constexpr int IDC_NO = 1115;
    static constexpr int IDC_DONE = 1116;
    static constexpr QSize WindowSize{380, 275};

    // owner: the page that opens it; the page is centred on owner's window.
    explicit CDLG_OfficeSettings(QWidget* owner = nullptr);
    ~CDLG_OfficeSettings() override;

    // Runs the page modally over a dimming window that covers the owner's
    // window; returns IDOK after DONE, IDCANCEL when it was closed otherwise.
    int DoModal();

    BOOL OnInitDialog() override;
    void Layout() override;
    void OnDone();
    void EndDialog(int result);

    QComboBox* Languages() const { return m_languages; }
    QComboBox* PrinterList() const { return m_printers; }
    QRadioButton* Radio(int id) const;
    CSmallButton* DoneButton() const { return m_done; }
    int LanguageAtOpening() const { return m_langIndex; }
    int UnitAtOpening() const { return m_unit; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void loadLanguages();
    void loadUnit();
    void loadPrinters();

    QPointer<QWidget> m_owner;
    QLabel* m_labels[4];
    QComboBox* m_languages;
    QComboBox* m_printers;
    QRadioButton* m_metric;
    QRadioButton* m_imperial;
    QRadioButton* m_yes;
    QRadioButton* m_no;
    CSmallButton* m_done;
    int m_langIndex = -1;
    int m_unit = 0;
    int m_printerAtOpening = -1;
    QEventLoop* m_loop = nullptr;
    int m_result = IDCANCEL;
};
