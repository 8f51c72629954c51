#pragma once

#include "platform/MessageWindow.h"

#include <QDialog>
#include <QRect>

class QLabel;
class QProgressBar;

// The progress box of a long load: a text and a bar, 300 x 120 pixels,
// centred on the main window and on top. It is driven by messages only
// (through its CProgressbarThread):
//   WM_PROGRESS_SET_RANGE (text choice, bound): bar 0..bound at 0, centred
//       again, language text 954 for choice 2, else 953;
//   WM_PROGRESS_STEP (steps): advance by steps (0 counts as 1), never past
//       the bound; ignored before the box is ready;
//   WM_PROGRESS_SHOW: show the box in its normal state (whatever wParam);
//   WM_CLOSE_WORKER: end the box (result 0).
class CProgressDlg : public QDialog, public platform::MessageWindow
{
public:
    static constexpr int IDD = 280;
    static constexpr int IDC_TEXT = 1115;
    static constexpr int IDC_BAR = 1287;
    static constexpr int Width = 300;
    static constexpr int Height = 120;

    explicit CProgressDlg(QWidget* parent = nullptr);
    ~CProgressDlg() override;

    // Places the box, builds its controls and makes it ready.
    BOOL OnInitDialog();

    LRESULT OnSetRange(WPARAM textChoice, LPARAM bound);
    LRESULT OnStep(WPARAM steps);
    LRESULT OnShow();
    LRESULT OnCloseWorker();

    // Places the text and the bar again and centres the box on the main
    // window (the screen when there is none).
    void Recentre();
    // The bar's position becomes min(value, bound).
    void SetPosClamped(int value);

    // The box's window rectangle centred on a main window rectangle (right
    // and bottom exclusive): centre = integer halves of the edges.
    static QRect PlacementFor(const QRect& mainWindow);

    bool IsReady() const { return m_ready != 0; }
    bool HasEnded() const { return m_ended; }
    int Range() const { return m_range; }
    int Position() const;
    QString Text() const;
    QProgressBar* Bar() const { return m_bar; }
    QLabel* TextLabel() const { return m_text; }

protected:
    void OnDestroy() override;
    void paintEvent(QPaintEvent* e) override;

private:
    QFont m_font;
    QProgressBar* m_bar;
    QLabel* m_text;
    BOOL m_ready = 0;
    int m_range = 100;
    bool m_ended = false;
};
